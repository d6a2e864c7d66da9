#!/usr/bin/env bash
# A postfix of the mail test's own, beside any the machine runs: its configuration, queue
# and mailbox in one fresh folder, listening on a free loopback port, delivering every
# message for talpix.test to one mailbox file as the user nobody. It adds no user and
# changes nothing of the system's postfix.
#   mailserver.sh start      prints the folder, the port and the mailbox, one a line
#   mailserver.sh stop DIR   stops that postfix and removes its folder
# Exit 77 (skip) where postfix is not installed or this is not root.
set -euo pipefail
command -v postfix >/dev/null || { echo "postfix not installed"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "needs root to start postfix"; exit 77; }

if [ "${1:-}" = stop ]; then
  dir=${2:?usage: mailserver.sh stop DIR}
  case $dir in /tmp/talpix-mail-*) ;; *) echo "not a mail test folder: $dir"; exit 2 ;; esac
  # Not the watch itself, which stops it this way too once its test has gone.
  watch=$(cat "$dir/watch.pid" 2>/dev/null) || true
  [ -z "$watch" ] || [ "$watch" = "$$" ] || kill "$watch" 2>/dev/null || true
  postfix -c "$dir/etc" stop >/dev/null 2>&1 || true
  # The master takes its children with it; wait until it has gone.
  pid=$(cat "$dir/queue/pid/master.pid" 2>/dev/null | tr -d ' ') || true
  for _ in $(seq 100); do
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null || kill -9 "$pid"
  rm -rf "$dir"
  exit 0
fi

dir=$(mktemp -d /tmp/talpix-mail-XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/etc" "$dir/queue" "$dir/data" "$dir/mail"
chown postfix "$dir/data"
chown nobody:nogroup "$dir/mail"
fail() { echo "$1"; postfix -c "$dir/etc" stop >/dev/null 2>&1 || true; rm -rf "$dir"; exit 1; }

# A port nothing listens on, above those that services and the kernel's own picks take.
for _ in $(seq 100); do
  port=$((20000 + RANDOM % 12000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
cat >"$dir/etc/main.cf" <<CF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
command_directory = $(postconf -dh command_directory)
daemon_directory = $(postconf -dh daemon_directory)
shlib_directory = $(postconf -dh shlib_directory)
meta_directory = $(postconf -dh meta_directory)
mail_owner = postfix
setgid_group = postdrop
maillog_file = $dir/log
maillog_file_prefixes = $dir
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = localhost
mydomain = localdomain
mydestination =
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
local_recipient_maps =
relayhost =
smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination
virtual_mailbox_domains = talpix.test
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = static:box
virtual_uid_maps = static:$(id -u nobody)
virtual_gid_maps = static:$(id -g nobody)
virtual_mailbox_limit = 0
message_size_limit = 0
CF
cat >"$dir/etc/master.cf" <<CF
127.0.0.1:$port inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
CF
postfix -c "$dir/etc" check >"$dir/check" 2>&1 || fail "postfix check: $(cat "$dir/check")"
postfix -c "$dir/etc" start >/dev/null 2>&1 || fail "postfix start: $(cat "$dir/log" 2>/dev/null)"
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    # A test killed before it can stop this postfix takes it along: a watch on the process
    # that started this script stops it once that has gone.
    setsid bash -c 'while kill -0 "$1" 2>/dev/null && [ -d "$2" ]; do sleep 1; done
      [ ! -d "$2" ] || exec bash "$0" stop "$2"' "$0" "$PPID" "$dir" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/watch.pid"
    printf '%s\n%s\n%s\n' "$dir" "$port" "$dir/mail/box"
    exit 0
  fi
  sleep 0.2
done
fail "postfix did not open port $port: $(cat "$dir/log" 2>/dev/null)"
