// The page in headless Chromium, opened from file://, against the native programs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { bin, bytes, choose, entries, mail, openPage, quote, scratch, serve, sha, talpix, talpixscan, untalpix, web } from './common.mjs';

// Each result as the page shows it beside what talpixscan reports and writes.
function compare(got, want, what) {
    assert.deepEqual(got.map((e) => [e.line, e.name, e.state, e.size, e.length, e.sha]),
        want.map((w) => [w.line, w.name, w.state, w.bytes.length, w.bytes.length, sha(w.bytes)]), what);
}

test('the page decodes chosen and dropped files as talpixscan does, and asks for nothing else', async (t) => {
    const dir = scratch(t);
    const inputs = {};
    for (const [i, n] of [0, 1, 57, 4000, 300000, 3 << 20].entries())
        inputs['random' + n + '.txt'] = talpix(dir, 'r' + n + '.bin', bytes(n, 50 + i));
    const tool = talpix(dir, 'tool.exe', bytes(20000, 9));
    inputs['mail.txt'] = mail(tool);
    inputs['quote.txt'] = quote(tool);
    // Cut short inside a token, and after a whole line (as a file split in pieces is).
    inputs['cut.txt'] = tool.subarray(0, 5000);
    inputs['piece.txt'] = tool.subarray(0, tool.indexOf('\r\n', 5000) + 2);
    inputs['prose.txt'] = Buffer.from('Dear all,\nno attachment today.\n');
    const files = Object.entries(inputs).map(([name, b]) => {
        writeFileSync(join(dir, name), b);
        return join(dir, name);
    });

    const page = await openPage(t);
    const first = await choose(page, '#decode-input', files);
    const items = page.locator('#results > li');
    assert.equal(await items.count(), files.length);
    for (const [k, f] of files.entries()) {
        const item = items.nth(k);
        const want = talpixscan(dir, f);
        compare(await entries(page, item), want, f);
        if (want.length === 0) assert.match(await item.textContent(), /no encoded text/);
    }
    assert.equal(await first.locator('.file').textContent(), 'random0.txt');

    // Dropped anywhere: the same as chosen.
    const text = readFileSync(files[3]).toString('latin1');
    await page.evaluate((s) => {
        const d = new DataTransfer();
        d.items.add(new File([Uint8Array.from(s, (c) => c.charCodeAt(0))], 'dropped.txt'));
        document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
    }, text);
    await page.waitForFunction((n) => document.querySelectorAll('#results > li[data-done]').length > n, files.length);
    compare(await entries(page, items.last()), talpixscan(dir, files[3]), 'dropped');

    assert.deepEqual(page.strays, []);
    assert.deepEqual(page.errors, []);
});

test('the page encodes as talpix does, with its Done figures', async (t) => {
    const dir = scratch(t);
    const page = await openPage(t);
    for (const [i, n] of [0, 3, 100000].entries()) {
        const name = 'Data-' + n + '.bin';
        const text = talpix(dir, name, bytes(n, 70 + i));
        rmSync(join(dir, 'again.txt'), { force: true });
        const done = execFileSync(join(bin, 'talpix'), [name, 'again.txt'], { cwd: dir, stdio: 'pipe' })
            .toString().match(/Done: .*/)[0];
        const item = await choose(page, '#encode-input', join(dir, name));
        const link = item.locator('a[download]');
        assert.equal(await link.getAttribute('download'), name.toUpperCase() + '.TXT');
        const got = await link.evaluate(async (a) => Array.from(new Uint8Array(await (await fetch(a.href)).arrayBuffer())));
        assert.deepEqual(Buffer.from(got), text, name);
        assert.equal(await item.locator('.done').textContent(), done, name);
    }
    assert.deepEqual(page.strays, []);
});

test('hostile name lines show as talpixscan shows them, inject nothing and run nothing', async (t) => {
    const dir = scratch(t);
    const body = talpix(dir, 'body.bin', bytes(3000, 11)).toString('latin1').replace(/^.*\r\n/, '');
    // Each name line, and the name the page shows and saves under: a browser's rule, which
    // also turns a name line that is not UTF-8 into code page 437.
    const cases = [['<IMG SRC=X ONERROR="WINDOW.PWNED=1">.EXE', '_IMG SRC=X ONERROR=_WINDOW.PWNED=1__.EXE'],
        ['<SCRIPT>WINDOW.PWNED=2<\\SCRIPT>', 'SCRIPT_'], ['"><SVG ONLOAD="WINDOW.PWNED=3">', '___SVG ONLOAD=_WINDOW.PWNED=3__'],
        ['&LT;B&GT;X.EXE', '&LT;B&GT;X.EXE'], ['A\x1b[31mB\x07\x08.BIN', '(no name line)'], ['M\x81LLER.ZIP', 'MüLLER.ZIP']];
    const names = cases.map(([n]) => n);
    const files = names.map((n, k) => {
        const f = join(dir, 'hostile' + k + '.txt');
        writeFileSync(f, Buffer.from(n + '\r\n' + body, 'latin1'));
        return f;
    });
    const page = await openPage(t);
    await choose(page, '#decode-input', files);
    for (const [k, f] of files.entries()) {
        const want = talpixscan(dir, f);
        const got = await entries(page, page.locator('#results > li').nth(k));
        assert.deepEqual(got.map((e) => e.name), [cases[k][1]], names[k]);
        compare(got, want.map((w) => ({ ...w, name: cases[k][1] })), names[k]);
    }
    const got = await page.evaluate(() => ({
        pwned: window.pwned,
        injected: document.querySelectorAll('#results img, #results script, #results svg').length,
        downloads: [...document.querySelectorAll('[data-text] a')].map((a) => a.getAttribute('download')),
    }));
    assert.equal(got.pwned, undefined);
    assert.equal(got.injected, 0);
    assert.equal(got.downloads.length, names.length);
    for (const d of got.downloads) assert.doesNotMatch(d, /[\x00-\x1f\x7f/\\]/);
    assert.deepEqual(got.downloads, cases.map(([, shown]) => (shown.startsWith('(') ? 'TEXT.1' : shown)));
    assert.deepEqual(page.errors, []);
});

test('from a web server the page works the same, and the package works in the browser', async (t) => {
    const dir = scratch(t);
    writeFileSync(join(dir, 'blank.html'), '<!DOCTYPE html><title>package</title>');
    const site = scratch(t);
    execFileSync('cp', ['-r', join(web, 'dist/index.html'), join(web, 'package'), join(dir, 'blank.html'), site]);
    const base = await serve(t, site);
    const page = await openPage(t, base + 'index.html', (u) => u.startsWith(base));
    const text = talpix(dir, 'served.bin', bytes(100000, 21));
    writeFileSync(join(dir, 'served.txt'), text);
    compare(await entries(page, await choose(page, '#decode-input', join(dir, 'served.txt'))),
        talpixscan(dir, join(dir, 'served.txt')), 'served');
    assert.deepEqual(page.strays, []);

    const other = await openPage(t, base + 'blank.html', (u) => u.startsWith(base));
    const got = await other.evaluate(async (s) => {
        const { encode, decode, scan } = await import('./package/index.js');
        const data = Uint8Array.from(s, (c) => c.charCodeAt(0));
        const e = encode(data, 'served.bin');
        return { text: Array.from(e), back: Array.from(decode(e).bytes), found: scan(e).map((x) => x.state) };
    }, bytes(100000, 21).reduce((a, b) => a + String.fromCharCode(b), ''));
    assert.deepEqual(Buffer.from(got.text), text);
    assert.deepEqual(Buffer.from(got.back), untalpix(dir, text));
    assert.deepEqual(got.found, ['intact']);
    assert.deepEqual(other.strays, []);
});

test('a 200 MB input shows its progress and completes', { timeout: 600000 }, async (t) => {
    const dir = scratch(t);
    const data = bytes(150 << 20, 99);
    writeFileSync(join(dir, 'big.bin'), data);
    execFileSync(join(bin, 'talpix'), ['big.bin', 'big.txt'], { cwd: dir, stdio: 'pipe' });
    const page = await openPage(t);
    await page.evaluate(() => {
        const p = document.getElementById('progress');
        window.seen = [];
        new MutationObserver(() => window.seen.push(p.value / p.max)).observe(p, { attributes: true });
    });
    const item = await choose(page, '#decode-input', join(dir, 'big.txt'), 540000);
    const seen = await page.evaluate(() => window.seen);
    assert.ok(seen.some((f) => f > 0 && f < 1), 'progress between none and all: ' + seen.join(' '));
    const [e] = await entries(page, item);
    const want = talpixscan(dir, join(dir, 'big.txt'));
    compare([e], want, 'big.txt');
});
