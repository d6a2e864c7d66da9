#!/usr/bin/env bash
# Starts Debian's postfix on loopback for the mail test, with a local mailbox user.
# Exit 77 (skip) where postfix is not installed or this is not root.
set -euo pipefail
command -v postfix >/dev/null || { echo "postfix not installed"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "needs root to start postfix"; exit 77; }
user=${1:-talpixmail}
postconf -e 'inet_interfaces = loopback-only' 'inet_protocols = ipv4' \
  'myhostname = localhost' 'mydestination = localhost' 'mailbox_size_limit = 0' \
  'message_size_limit = 0'
id "$user" >/dev/null 2>&1 || useradd -m "$user"
newaliases
if postfix status >/dev/null 2>&1; then postfix reload >/dev/null 2>&1; else postfix start >/dev/null 2>&1; fi
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/25) 2>/dev/null && exit 0
  sleep 0.2
done
echo "postfix did not open port 25"
exit 1
