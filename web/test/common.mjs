// What the package's and the page's tests share: the native programs as the reference,
// inputs made from a seed, and a headless Chromium that reaches nothing but the page.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const bin = process.env.TALPIX_BIN || join(root, 'build/release/bin');
export const web = process.env.TALPIX_WEB || join(root, 'build/web');
export const pageURL = pathToFileURL(join(web, 'dist/index.html')).href;
export const vectorsFile = join(root, 'doc/vectors.tsv');

export const sha = (b) => createHash('sha256').update(b).digest('hex');

// A folder for one test, gone when it ends.
export function scratch(t) {
    const d = mkdtempSync(join(tmpdir(), 'talpix-web-'));
    t.after(() => rmSync(d, { recursive: true, force: true }));
    return d;
}

// Bytes that are the same on every run: xorshift from seed, with runs of zeros mixed in
// so that run tokens of every length appear (unless runs is false).
export function bytes(n, seed, runs = true) {
    const b = new Uint8Array(n);
    let x = seed >>> 0 || 1;
    for (let i = 0; i < n; ) {
        x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
        if (runs && (x & 31) === 0) {
            i += (x >>> 8) % 200; // a run of zeros: the array is zero already
        } else {
            b[i++] = x >>> 24;
        }
    }
    return b;
}

// talpix's text of data under name, made in dir.
export function talpix(dir, name, data) {
    writeFileSync(join(dir, name), data);
    const out = join(dir, name + '.talpix');
    rmSync(out, { force: true }); // else talpix asks before replacing it
    execFileSync(join(bin, 'talpix'), [name, name + '.talpix'], { cwd: dir, stdio: 'pipe' });
    return readFileSync(out);
}

// untalpix's bytes of a text; a damaged one too, which it decodes with status 1.
export function untalpix(dir, text) {
    writeFileSync(join(dir, 'in.txt'), text);
    rmSync(join(dir, 'out.bin'), { force: true });
    const r = spawnSync(join(bin, 'untalpix'), ['in.txt', 'out.bin'], { cwd: dir, encoding: 'utf8' });
    if (r.status !== 0 && !(r.status === 1 && / is damaged from line /.test(r.stderr)))
        throw new Error('untalpix: status ' + r.status + ': ' + r.stderr);
    return readFileSync(join(dir, 'out.bin'));
}

// What talpixscan reports for the file at path (or the files, read as one input after the
// other) and the bytes it writes for each text, in its order: [{ file, line, name, state,
// bytes, written }], file the name of the one it began in, written the name of the file it
// wrote.
// With out, it writes there: a folder of an earlier run's files.
export function talpixscan(dir, path, out = mkdtempSync(join(dir, 'scan-'))) {
    const r = spawnSync(join(bin, 'talpixscan'), ['-d', out, ...[path].flat()], { encoding: 'utf8' });
    if (r.status === 2 && r.stdout === '') return [];
    const texts = [];
    // File names as the report shows them: bytes a terminal could act on, characters that
    // show as other than they are, and bytes that are not UTF-8, as \ooo (enough for the
    // names these tests use).
    const shown = (b) => {
        const utf8 = (() => { try { new TextDecoder('utf-8', { fatal: true }).decode(b); return true; } catch { return false; } })();
        return [...(utf8 ? b.toString('utf8') : b.toString('latin1'))].map((c) => {
            const x = c.codePointAt(0);
            if (x < 0x20 || x === 0x7f || (!utf8 && x > 0x7f)) return '\\' + x.toString(8).padStart(3, '0');
            // C1 controls, bidi and other format characters, line and paragraph separators:
            // their UTF-8 bytes.
            return (x >= 0x80 && x < 0xa0) || /[\p{Cf}\p{Zl}\p{Zp}]/u.test(c)
                ? [...Buffer.from(c)].map((y) => '\\' + y.toString(8)).join('') : c;
        }).join('');
    };
    const files = readdirSync(out, { encoding: 'buffer' }).map((b) => ({ b, shown: shown(b) }));
    for (const l of r.stdout.split('\n').filter(Boolean)) {
        const m = /^(.*?):(\d+): (.*): \d+ lines?, \d+ bytes?: (.*); written to (.*?)( as far as it goes)?(; pieces at .*)?$/s.exec(l);
        if (!m) throw new Error('talpixscan said: ' + l);
        const [, at, line, name, state, path] = m;
        // The report shows the path as messages show names; find the file it names.
        const base = path.slice(path.lastIndexOf('/') + 1).toLowerCase();
        const file = files.find((f) => f.shown.toLowerCase() === base);
        if (file === undefined) throw new Error('talpixscan wrote no ' + base + ': ' + l);
        texts.push({ file: at.slice(at.lastIndexOf('/') + 1), line: Number(line), name, state, written: file.b.toString(),
            bytes: readFileSync(Buffer.concat([Buffer.from(out + '/'), file.b])) });
    }
    return texts;
}

// A saved mail holding text, with LF line ends, and a reply quoting it re-wrapped at 70.
export function mail(text) {
    const body = text.toString('latin1').replace(/\r\n/g, '\n');
    return Buffer.from('From alice@example.org Mon Jan  3 10:00:00 1994\nFrom: alice@example.org\n' +
        'Subject: the tool\n\nHere it is:\n\n' + body + '\nBye\n', 'latin1');
}
export function quote(text) {
    const lines = text.toString('latin1').replace(/\r\n/g, '\n').split('\n').filter(Boolean);
    const wrapped = lines.flatMap((l) => l.match(/.{1,70}/g));
    return Buffer.from('Bob wrote:\n' + wrapped.map((l) => '> ' + l + '\n').join(''), 'latin1');
}

// Hostile mail: n messages, each a part 2 of 3 whose others never come, of three lines of
// data; each is a damaged piece once the scanner holds no more of them.
export function heldParts(n, seed) {
    const data = bytes(n * 3 * 77, seed, false).map((b, k) => (k % 77 === 76 ? 10 : 0x30 + (b & 63)));
    const held = [];
    for (let k = 0; k < n; ++k) {
        held.push(Buffer.from('From user@example.org Sat Dec 19 10:00:00 2026\nFrom: user@example.org\nSubject: file ' + k +
            ' [2/3]\n\n'), data.subarray(k * 231, (k + 1) * 231), Buffer.from('\n'));
    }
    return Buffer.concat(held);
}

// The table of the format's vectors: { input, lines } for each row.
export function vectors() {
    return readFileSync(vectorsFile, 'utf8').split('\n').filter((l) => l && !l.startsWith('#')).map((l) => {
        const [hex, lines, what] = l.split('\t');
        const input = hex === '-' ? [] : hex.split(' ').flatMap((h) => {
            const [b, n] = h.split('*');
            return Array(Number(n ?? 1)).fill(parseInt(b, 16));
        });
        return { input: Uint8Array.from(input), lines: lines.split(' '), what: what || hex };
    });
}

// Headless Chromium on the page, from file://. Every request is recorded; any that is not
// for the page itself (or a Blob it made) fails, and the test sees it in page.strays.
// With more: { args } for Chromium, { clipboard: true } to let the page read and write it,
// { viewport } for the window's size.
export async function openPage(t, url = pageURL, own = (u) => u === url, more = {}) {
    const { chromium } = await import('playwright-core');
    const profile = mkdtempSync(join(tmpdir(), 'talpix-chromium-'));
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', ...(more.args || [])];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: process.env.TALPIX_CHROMIUM || '/usr/bin/chromium', headless: true, args,
        acceptDownloads: true, ...(more.viewport ? { viewport: more.viewport } : {}),
    });
    if (more.clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    t.after(async () => {
        await context.close();
        rmSync(profile, { recursive: true, force: true });
    });
    const strays = [];
    const allowed = (u) => own(u) || u.startsWith('blob:') || u.startsWith('data:');
    context.on('request', (r) => { if (!allowed(r.url())) strays.push(r.url()); });
    await context.route('**/*', (route) => (allowed(route.request().url()) ? route.continue() : route.abort()));
    const page = context.pages()[0] || (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(url);
    page.strays = strays;
    page.errors = errors;
    page.profile = profile;
    return page;
}

// The memory the Chromium using profile holds, in bytes: the proportional set size of its
// processes (those whose command line names the profile, and theirs), so that what they
// share counts once.
export function chromiumMemory(profile) {
    const procs = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((pid) => {
        try {
            const stat = readFileSync('/proc/' + pid + '/stat', 'utf8');
            return { pid, ppid: stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1],
                cmd: readFileSync('/proc/' + pid + '/cmdline', 'utf8') };
        } catch {
            return null; // gone meanwhile
        }
    }).filter(Boolean);
    const ours = new Set(procs.filter((p) => p.cmd.includes(profile)).map((p) => p.pid));
    for (let more = true; more;) {
        more = false;
        for (const p of procs) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); more = true; }
    }
    let kb = 0;
    for (const pid of ours) {
        try {
            kb += Number(/^Pss:\s+(\d+)/m.exec(readFileSync('/proc/' + pid + '/smaps_rollup', 'utf8'))[1]);
        } catch {
            // gone meanwhile
        }
    }
    return kb * 1024;
}

// A static web server on the loopback for the files under root, until the test ends.
export async function serve(t, root) {
    const { createServer } = await import('node:http');
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript' };
    const server = createServer((req, res) => {
        const path = join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname));
        if (!path.startsWith(root + '/')) return res.writeHead(403).end();
        try {
            const body = readFileSync(path);
            res.writeHead(200, { 'content-type': types[path.slice(path.lastIndexOf('.'))] || 'application/octet-stream' });
            res.end(body);
        } catch {
            res.writeHead(404).end();
        }
    });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    t.after(() => new Promise((ok) => { server.close(ok); server.closeAllConnections(); }));
    return 'http://127.0.0.1:' + server.address().port + '/';
}

// Does what gives the page files, waits until it has answered for all of them and returns
// the first result item it added.
export async function answered(page, give, timeout = 60000) {
    const before = await page.locator('#results > li').count();
    await give();
    await page.waitForFunction((n) => {
        const items = [...document.querySelectorAll('#results > li')].slice(n);
        return items.length > 0 && items.every((li) => li.hasAttribute('data-done'));
    }, before, { timeout });
    return page.locator('#results > li').nth(before);
}

// Sets files on an input (one change) and waits for the page's answer.
export async function choose(page, input, files, timeout = 60000) {
    return answered(page, () => page.setInputFiles(input, files), timeout);
}

// Drops files, [[name, bytes]], on the page together (one drop) and waits for its answer.
export async function drop(page, files, timeout = 60000) {
    const given = files.map(([name, b]) => [name, Buffer.from(b).toString('latin1')]);
    return answered(page, () => page.evaluate((fs) => {
        const d = new DataTransfer();
        for (const [name, s] of fs) d.items.add(new File([Uint8Array.from(s, (c) => c.charCodeAt(0))], name));
        document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
    }, given), timeout);
}

// Every data-text entry of one result, its download's bytes fetched from the page.
export async function entries(page, item) {
    return item.evaluate(async (li) => Promise.all([...li.querySelectorAll('[data-text]')].map(async (e) => {
        const a = e.querySelector('a[download]');
        const b = await (await fetch(a.href)).arrayBuffer();
        const sha = [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))]
            .map((x) => x.toString(16).padStart(2, '0')).join('');
        return { name: e.querySelector('.name').textContent, state: e.querySelector('.state').textContent,
            line: Number(e.querySelector('.line').textContent), size: Number(e.dataset.size),
            file: e.querySelector('.input')?.textContent ?? null, download: a.getAttribute('download'),
            length: b.byteLength, sha };
    })));
}
