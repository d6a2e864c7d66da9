// The page in headless Chromium, opened from file://, against the native programs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { answered, bin, bytes, choose, chromiumMemory, drop, entries, heldParts, mail, openPage, pageURL, quote, scratch, serve, sha, talpix, talpixscan, untalpix, web } from './common.mjs';

// Each result as the page shows it beside what talpixscan reports and writes.
function compare(got, want, what) {
    assert.deepEqual(got.map((e) => [e.line, e.name, e.state, e.size, e.length, e.sha]),
        want.map((w) => [w.line, w.name, w.state, w.bytes.length, w.bytes.length, sha(w.bytes)]), what);
}

test('the page decodes each chosen and dropped file as talpixscan does, and asks for nothing else', async (t) => {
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
    // One at a time: files chosen together are one input after the other.
    const first = await choose(page, '#decode-input', files[0]);
    for (const f of files.slice(1)) await choose(page, '#decode-input', f);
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
    const dropped = await drop(page, [['dropped.txt', readFileSync(files[3])]]);
    compare(await entries(page, dropped), talpixscan(dir, files[3]), 'dropped');

    assert.deepEqual(page.strays, []);
    assert.deepEqual(page.errors, []);
});

// The item's own words, without its texts' entries.
const said = (item) => item.evaluate((li) => [...li.childNodes]
    .filter((n) => !(n instanceof Element && n.matches('[data-text], .controls'))).map((n) => n.textContent).join(''));

test('files chosen or dropped together are one input after the other, as talpixscan reads them', async (t) => {
    const dir = scratch(t);
    const text = talpix(dir, 'tool.exe', bytes(30000, 12));
    const whole = untalpix(dir, text);
    // The text in three pieces by lines, the name line in the first.
    const lines = text.toString('latin1').split(/(?<=\n)/);
    const cut = [0, Math.floor(lines.length / 3), Math.floor(2 * lines.length / 3), lines.length];
    const thirds = [0, 1, 2].map((k) => lines.slice(cut[k], cut[k + 1]).join(''));
    // A posting's part k as a saved mail, with LF line ends as a mailer saves them.
    const part = (k) => Buffer.from('From: poster@example.org\nNewsgroups: alt.binaries.misc\nSubject: tool.exe [' +
        k + '/3]\n\n' + thirds[k - 1].replace(/\r\n/g, '\n') + '\n', 'latin1');
    const cases = [
        { what: 'pieces, chosen', give: 'choose', first: 'piece1.txt',
            files: thirds.map((p, k) => ['piece' + (k + 1) + '.txt', Buffer.from(p, 'latin1')]) },
        { what: 'parts 3, 1, 2, dropped', give: 'drop', first: 'part1.eml',
            files: [3, 1, 2].map((k) => ['part' + k + '.eml', part(k)]) },
    ];
    const page = await openPage(t);
    for (const c of cases) {
        const paths = c.files.map(([name, b]) => {
            writeFileSync(join(dir, name), b);
            return join(dir, name);
        });
        const before = await page.locator('#results > li').count();
        const item = c.give === 'choose' ? await choose(page, '#decode-input', paths) : await drop(page, c.files);
        assert.equal(await page.locator('#results > li').count(), before + 1, c.what);
        assert.equal(await said(item), c.files.map(([name]) => name).join(', ') + ': 1 text found.', c.what);
        const got = await entries(page, item);
        assert.equal(got.length, 1, c.what);
        assert.deepEqual([got[0].length, got[0].sha], [whole.length, sha(whole)], c.what);
        assert.match(got[0].state, /^repaired: (.*, )?joined from 3 pieces$/, c.what);
        assert.equal(got[0].file, c.first, c.what);
        const want = talpixscan(dir, paths);
        compare(got, want, c.what);
        assert.equal(want[0].file, c.first, c.what);
    }
    // Parts whose first part never came are reported once no file follows, named by the
    // file the first of them was in.
    const orphans = [3, 2].map((k) => ['part' + k + '.eml', part(k)]);
    const got = await entries(page, await drop(page, orphans));
    const want = talpixscan(dir, orphans.map(([name]) => join(dir, name)));
    compare(got, want, 'parts 3, 2');
    assert.match(got[0].state, /^damaged: /);
    assert.equal(got[0].file, 'part2.eml');
    assert.equal(want[0].file, 'part2.eml');
    const prose = [['a.txt', 'Dear all,\n'], ['b.txt', 'no attachment today.\n']];
    assert.equal(await said(await drop(page, prose)), 'a.txt, b.txt: no encoded text in these files.');
    assert.deepEqual(page.errors, []);
});

test('a .gz and the stored and deflated members of a .zip are read as talpixscan reads them', async (t) => {
    const dir = scratch(t);
    const text = talpix(dir, 'tool.exe', bytes(30000, 15));
    const lines = text.toString('latin1').split(/(?<=\n)/);
    const half = Math.floor(lines.length / 2);
    mkdirSync(join(dir, 'spool'));
    writeFileSync(join(dir, 'spool/1.txt'), mail(talpix(dir, 'one.bin', bytes(5000, 16))));
    // A text cut after a full line in one member goes on in the next.
    writeFileSync(join(dir, 'spool/2.txt'), Buffer.from(lines.slice(0, half).join(''), 'latin1'));
    writeFileSync(join(dir, 'spool/3.txt'), Buffer.from(lines.slice(half).join(''), 'latin1'));
    writeFileSync(join(dir, 'mbox'), mail(text));
    const run = (cmd) => execFileSync('sh', ['-c', cmd], { cwd: dir });
    run('zip -q a.zip spool/1.txt spool/2.txt spool/3.txt && zip -q -0 stored.zip spool/1.txt spool/2.txt spool/3.txt' +
        ' && gzip -c mbox >mbox.gz && zip -q -Z bzip2 other.zip mbox');
    const page = await openPage(t);
    for (const name of ['a.zip', 'stored.zip', 'mbox.gz']) {
        const item = await choose(page, '#decode-input', join(dir, name));
        const got = await entries(page, item);
        const want = talpixscan(dir, join(dir, name));
        compare(got, want, name);
        assert.equal(got.length, name === 'mbox.gz' ? 1 : 2, name);
        // The member each began in, as talpixscan names it.
        assert.deepEqual(got.map((e) => e.file), name === 'mbox.gz' ? [null] : [name + '//spool/1.txt', name + '//spool/2.txt'], name);
    }
    // Members of some MiB: the stream's many pieces go into the engine's room, a text
    // across them.
    writeFileSync(join(dir, 'big'), mail(talpix(dir, 'big.bin', bytes(3 << 20, 19))));
    run('gzip -c big >big.gz && zip -q big.zip big');
    for (const name of ['big.gz', 'big.zip']) {
        const want = talpixscan(dir, join(dir, name));
        assert.equal(want.length, 1, name);
        compare(await entries(page, await choose(page, '#decode-input', join(dir, name))), want, name);
    }
    // A .gz cut short, inside a text or between two, gives the texts before the cut as
    // talpixscan gives them, and says where it broke.
    writeFileSync(join(dir, 'two'), Buffer.concat([mail(talpix(dir, 'one.bin', bytes(20000, 17))),
        mail(talpix(dir, 'two.bin', bytes(20000, 18)))]));
    run('gzip -9 -c two >two.gz');
    const gz = readFileSync(join(dir, 'two.gz'));
    for (const [keep, texts] of [[gz.length - 300, 2], [Math.floor(gz.length / 4), 1]]) {
        writeFileSync(join(dir, 'cut.gz'), gz.subarray(0, keep));
        const cut = await choose(page, '#decode-input', join(dir, 'cut.gz'));
        const got = await entries(page, cut);
        compare(got, talpixscan(dir, join(dir, 'cut.gz')), 'cut at ' + keep);
        assert.equal(got.length, texts, 'cut at ' + keep);
        assert.match(await cut.textContent(), /cut\.gz: damaged archive: \S/);
    }
    // A member compressed as no browser undoes is named, not read.
    const item = await choose(page, '#decode-input', join(dir, 'other.zip'));
    assert.match(await item.textContent(), /other\.zip\/\/mbox: compressed by method 12, not read here/);
    // Archives it does not open are read as they are, and it says how to read them.
    run('tar cf a.tar spool && bzip2 -k mbox');
    for (const [name, kind] of [['a.tar', 'tar'], ['mbox.bz2', 'bzip2']]) {
        const other = await choose(page, '#decode-input', join(dir, name));
        assert.ok((await other.textContent()).includes(name + ': a ' + kind + ' file, read as it is: the page opens .gz and .zip only; ' +
            'unpack it first, or give it to talpixscan'), name);
    }
    assert.deepEqual(page.errors, []);
});

test('a file of several that cannot be read is named, and the texts found before it stay', async (t) => {
    const dir = scratch(t);
    const text = talpix(dir, 'tool.exe', bytes(30000, 13));
    const [good, changed] = ['good.txt', 'changed.txt'].map((name) => join(dir, name));
    // A browser will not read a file changed since it was chosen. The file before it is long
    // (48 MiB of prose over its text), and the page reads only two slices ahead of its scan,
    // so the change is made long before the second file is read, on a slow machine too; the
    // encoding chosen first keeps the page busy besides.
    writeFileSync(good, 'A line of prose before the text, over and over.\n'.repeat(1 << 20) + text);
    writeFileSync(changed, text);
    writeFileSync(join(dir, 'big.bin'), bytes(160 << 20, 14, false));
    const page = await openPage(t);
    await page.setInputFiles('#encode-input', join(dir, 'big.bin'));
    const item = await answered(page, async () => {
        await page.setInputFiles('#decode-input', [good, changed]);
        appendFileSync(changed, 'more');
    });
    assert.match(await said(item), /^good\.txt, changed\.txt: could not be done: changed\.txt: \S/);
    compare(await entries(page, item), talpixscan(dir, good), 'before it');
    assert.deepEqual(page.errors, []);
});

test('the page encodes as talpix does, with its Done figures', async (t) => {
    const dir = scratch(t);
    const page = await openPage(t);
    // Sizes that end inside the first slice read, and past slices of each size and the
    // buffers of 32 MiB the text is gathered in.
    for (const [i, n] of [0, 3, 100000, (40 << 20) + 5].entries()) {
        const name = 'Data-' + n + '.bin';
        const text = talpix(dir, name, bytes(n, 70 + i));
        rmSync(join(dir, 'again.txt'), { force: true });
        const done = execFileSync(join(bin, 'talpix'), [name, 'again.txt'], { cwd: dir, stdio: 'pipe' })
            .toString().match(/Done: .*/)[0];
        const item = await choose(page, '#encode-input', join(dir, name));
        const link = item.locator('a[download]');
        assert.equal(await link.getAttribute('download'), name.toUpperCase() + '.TXT');
        const got = await link.evaluate(async (a) => [...new Uint8Array(await crypto.subtle.digest('SHA-256',
            await (await fetch(a.href)).arrayBuffer()))].map((x) => x.toString(16).padStart(2, '0')).join(''));
        assert.equal(got, sha(text), name);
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
    // Chosen together: one input after the other, each a text of its own.
    const texts = await entries(page, await choose(page, '#decode-input', files));
    assert.deepEqual(texts.map((e) => [e.name, e.file]), cases.map(([, shown], k) => [shown, 'hostile' + k + '.txt']));
    compare(texts, talpixscan(dir, files).map((w, k) => ({ ...w, name: cases[k][1] })), 'hostile');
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

test('names that could deceive show and save with what would deceive as _, under the names talpixscan gives', async (t) => {
    const dir = scratch(t);
    const body = talpix(dir, 'body.bin', bytes(3000, 11)).toString('latin1').replace(/^.*\r\n/, '');
    // Name lines in UTF-8: bidi controls, zero-width and other format characters, a C1
    // control, a line separator; names too long for a file; names that come again.
    const lines = ['INVOICE\u202eFDP.EXE', 'PAY\u200b\u2066ME\u2069.PDF', '\ufeffBOM.TXT', 'SOFT\u00adX.DOC',
        'X\u0085Y.BIN', 'LINE\u2028SEP.TXT', 'A'.repeat(3000), 'SAME.BIN', 'SAME.BIN', 'B'.repeat(255),
        'B'.repeat(255), '\u00c9'.repeat(128), 'TEXT.1'];
    const files = lines.map((n, k) => {
        const f = join(dir, 'name' + String(k).padStart(2, '0') + '.txt');
        writeFileSync(f, Buffer.concat([Buffer.from(n), Buffer.from('\r\n' + body, 'latin1')]));
        return f;
    });
    const unseen = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
    // talpixscan's names here, POSIX ones, as the page's system (a browser's, as Windows
    // has them) gives them: what shows as other than it is becomes '_', as control bytes do.
    const unescape = (s) => s.replace(/(\\[0-7]{3})+/g, (m) => Buffer.from(m.split('\\').slice(1).map((o) => parseInt(o, 8))).toString());
    const safe = (s) => unescape(s).replace(unseen, '_');
    const want = (w) => ({ download: safe(w.written),
        name: Buffer.byteLength(w.name) > 255 ? [...w.name].slice(0, 80).join('') + '\u2026 (' +
            [...w.name].length.toLocaleString('en') + ' characters in all)' : safe(w.name) });
    const page = await openPage(t);
    const out = join(dir, 'out');
    // Chosen together, then the first and a same-named one again: the downloads of one
    // page go to one folder, as two runs of talpixscan into one folder.
    const again = [files[0], files[7]];
    for (const [what, group] of [['together', files], ['again', again]]) {
        const got = await entries(page, await choose(page, '#decode-input', group));
        const scanned = talpixscan(dir, group, out);
        assert.equal(got.length, group.length, what);
        assert.deepEqual(got.map((e) => ({ download: e.download, name: e.name })), scanned.map(want), what);
        compare(got, scanned.map((w, k) => ({ ...w, name: got[k].name })), what);
    }
    const seen = await page.evaluate(() => ({ text: document.getElementById('results').textContent,
        attributes: [...document.querySelectorAll('#results *')].flatMap((e) => [...e.attributes].map((a) => a.value)) }));
    assert.doesNotMatch(seen.text, unseen);
    for (const a of seen.attributes) assert.doesNotMatch(a, unseen);
    assert.match(seen.text, /Save INVOICE_FDP\.EXE/);
    assert.deepEqual(page.errors, []);
});

test('a pasted text decodes as the same bytes in a file do, and Copy gives texts and small text files', async (t) => {
    const dir = scratch(t);
    const readme = Buffer.from('Read me first.\nThe second line, with \u00fc.\n');
    const text = talpix(dir, 'readme.txt', readme);
    const page = await openPage(t, pageURL, undefined, { clipboard: true });
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    // As copied from webmail: the mail's lines with LF ends, pasted with the keyboard; and a
    // quote of a reply, typed into the box.
    const cases = [['mail', mail(text), 'paste'], ['quote', quote(talpix(dir, 'tool.exe', bytes(5000, 41))), 'fill']];
    for (const [what, input, how] of cases) {
        await page.fill('#paste-input', '');
        if (how === 'paste') {
            await page.evaluate((s) => navigator.clipboard.writeText(s), input.toString());
            await page.focus('#paste-input');
            await page.keyboard.press('Control+V');
        } else await page.fill('#paste-input', input.toString());
        assert.equal(await page.inputValue('#paste-input'), input.toString(), what);
        const item = await answered(page, () => page.click('#paste-decode'));
        writeFileSync(join(dir, what + '.txt'), input);
        compare(await entries(page, item), talpixscan(dir, join(dir, what + '.txt')), what);
        assert.equal(await item.locator('.file').textContent(), 'pasted text');
    }
    // The decoded text file: its preview and its Copy, without the padding.
    const item = page.locator('#results > li').first();
    await item.locator('pre.preview').waitFor();
    assert.equal(await item.locator('pre.preview').textContent(), readme.toString());
    // Copying is done once the button says so.
    const copy = async (b) => {
        await b.click();
        await b.filter({ hasText: 'Copied' }).waitFor();
    };
    await copy(item.locator('[data-text] button.copy'));
    assert.equal(await clipboard(), readme.toString());
    // A binary file: no Copy, no preview.
    assert.equal(await page.locator('#results > li').nth(1).locator('[data-text] button.copy, .preview').count(), 0);
    // An encoded file: Copy gives the text talpix writes.
    const encoded = await choose(page, '#encode-input', join(dir, 'readme.txt'));
    await copy(encoded.locator('button.copy'));
    assert.equal(await clipboard(), text.toString());
    assert.equal(await page.textContent('#status'), 'Copied README.TXT.TXT.');
    // Previews: an image by its first bytes, and text as text, never as markup.
    const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c63f8cfc0f01f0005000201' +
        'ffa9a4f4b60000000049454e44ae426082', 'hex');
    const markup = Buffer.from('<b id="bold">not bold</b><img src=x onerror="window.pwned=1">\n');
    writeFileSync(join(dir, 'previews.txt'), Buffer.concat([talpix(dir, 'dot.png', png), talpix(dir, 'page.htm', markup)]));
    const previews = await choose(page, '#decode-input', join(dir, 'previews.txt'));
    await previews.locator('pre.preview').waitFor();
    assert.equal(await previews.locator('pre.preview').textContent(), markup.toString());
    await page.waitForFunction(() => document.querySelector('img.preview')?.complete);
    assert.equal(await previews.locator('img.preview').evaluate((i) => [i.naturalWidth, i.src.slice(0, 5)].join()), '1,blob:');
    assert.equal(await page.evaluate(() => [document.getElementById('bold'), window.pwned].join()), ',');
    // Nothing pasted: said, and no job.
    await page.fill('#paste-input', '');
    const before = await page.locator('#results > li').count();
    await page.click('#paste-decode');
    assert.match(await page.textContent('#status'), /^Nothing to decode/);
    assert.equal(await page.locator('#results > li').count(), before);
    assert.deepEqual(page.errors, []);
});

test('a file dropped on Encode is encoded, sizes say what is padding, and every target is 44 px on a phone', async (t) => {
    const dir = scratch(t);
    const page = await openPage(t, pageURL, undefined, { viewport: { width: 360, height: 740 } });
    const data = bytes(3000, 51, false);
    const text = talpix(dir, 'three.bin', data);
    const item = await answered(page, () => page.evaluate((s) => {
        const d = new DataTransfer();
        d.items.add(new File([Uint8Array.from(s, (c) => c.charCodeAt(0))], 'three.bin'));
        document.querySelector('#encode-input').dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
    }, data.reduce((a, b) => a + String.fromCharCode(b), '')));
    const link = item.locator('a[download]');
    assert.equal(await link.getAttribute('download'), 'THREE.BIN.TXT');
    const got = await link.evaluate(async (a) => Array.from(new Uint8Array(await (await fetch(a.href)).arrayBuffer())));
    assert.deepEqual(Buffer.from(got), text);
    // Sizes as the format gives them: n bytes decode as n + 2 for n a multiple of 3 or one
    // more, n + 1 for one less; a size that two lengths give, with zeros at its end, may
    // hold either padding.
    const cases = [[3000, 'the file and 2 bytes of padding'], [3001, 'the file and 1 or 2 bytes of padding'],
        [2999, 'the file and 1 byte of padding'], [0, 'the file and 2 bytes of padding']];
    const files = cases.map(([n], k) => {
        writeFileSync(join(dir, 'p' + k + '.txt'), talpix(dir, 'p' + k + '.bin', bytes(n, 60 + k, false).map((b) => b | 1)));
        return join(dir, 'p' + k + '.txt');
    });
    writeFileSync(join(dir, 'z.txt'), talpix(dir, 'z.bin', Buffer.from([1, 0])));
    const decoded = await choose(page, '#decode-input', [...files, join(dir, 'z.txt')]);
    await page.waitForFunction(() => [...document.querySelectorAll('[data-text] .size')].every((e) => e.textContent.includes(':')));
    const sizes = await decoded.locator('[data-text] .size').allTextContents();
    assert.deepEqual(sizes, [...cases.map(([n, p]) => (n + (n % 3 === 2 ? 1 : 2)).toLocaleString('en') + ' bytes: ' + p),
        '3 bytes: the file and 1 or 2 bytes of padding']);
    // Every control a finger uses, at least 44 by 44 px.
    const small = await page.evaluate(() => [...document.querySelectorAll('button, a[href], input, textarea, summary')]
        .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
        .filter(([, r]) => r.width > 0 && (r.width < 44 || r.height < 44)).map(([n, r]) => n + ': ' + r.width + 'x' + r.height));
    assert.deepEqual(small, []);
    assert.deepEqual(page.errors, []);
});

test('of hostile mail of held parts the page lists the first 1,000 damaged texts and every other text, and counts the rest', async (t) => {
    const dir = scratch(t);
    // Let go as damaged pieces: some 1,070 before the genuine text ends, the rest at the end.
    const input = Buffer.concat([heldParts(2100, 14), mail(talpix(dir, 'genuine.bin', bytes(3000, 15))), heldParts(20, 16)]);
    writeFileSync(join(dir, 'held.mbox'), input);
    const want = talpixscan(dir, join(dir, 'held.mbox'));
    const page = await openPage(t);
    const item = await choose(page, '#decode-input', join(dir, 'held.mbox'));
    const damaged = want.filter((w) => w.state.startsWith('damaged'));
    assert.ok(want.length - damaged.length === 1 && want.findIndex((w) => !w.state.startsWith('damaged')) > 1000);
    compare(await entries(page, item), want.filter((w) => !w.state.startsWith('damaged') || damaged.indexOf(w) < 1000), 'listed');
    assert.equal(await said(item), 'held.mbox: ' + want.length.toLocaleString('en') + ' texts found; ' +
        (damaged.length - 1000).toLocaleString('en') + ' damaged ones after the first 1,000 are not listed: talpixscan writes every one.');
    assert.deepEqual(page.errors, []);
});

test('each text shows its record, the repairs and damage the package gives for it', async (t) => {
    const dir = scratch(t);
    const { scan } = await import(join(web, 'package/index.js'));
    const text = talpix(dir, 'tool.exe', bytes(6000, 17));
    const stray = Buffer.from(text);
    stray[400] = 0x7f;
    // Intact, repaired three ways, damaged, and a held part that is damaged twice over.
    const input = Buffer.concat([text, mail(text), quote(text), Buffer.from('\n'), stray, Buffer.from('\n'), heldParts(1, 18)]);
    writeFileSync(join(dir, 'record.txt'), input);
    const page = await openPage(t);
    const item = await choose(page, '#decode-input', join(dir, 'record.txt'));
    const shown = await item.evaluate((li) => [...li.querySelectorAll('[data-text]')].map((e) =>
        [...e.querySelectorAll('.record li')].map((n) => [n.dataset.what, n.className, n.textContent])));
    const want = scan(input).map((f) => f.notes.map((n) => [n.what, n.damage ? 'damage' : 'repair', (n.line > 0 ? 'line ' + n.line + ': ' : '') + n.words]));
    assert.equal(want.length, 5);
    assert.deepEqual(shown, want);
    assert.deepEqual(want.map((w) => w.length > 0), [false, true, true, true, true]);
    assert.deepEqual(page.errors, []);
});

test('Clear hands the memory of results back, and revokes their links', { timeout: 600000 }, async (t) => {
    const dir = scratch(t);
    // TALPIX_CLEAR_MIB=512 for the figures of the issue; CI holds three texts of 128 MiB.
    const mibs = Number(process.env.TALPIX_CLEAR_MIB || 128);
    const size = mibs << 20;
    const files = [0, 1, 2].map((k) => {
        writeFileSync(join(dir, 'big' + k + '.bin'), bytes(size, 80 + k, false));
        return join(dir, 'big' + k + '.bin');
    });
    const page = await openPage(t);
    const cdp = await page.context().newCDPSession(page);
    // What the browser holds once the page's engine is up again, its garbage collected, and
    // what it gives back given back: until two readings a second apart are within 4 MiB
    // (a loaded machine frees a worker's memory late).
    const held = async () => {
        await page.waitForFunction(() => document.body.dataset.engine === 'ready');
        let last = Infinity;
        for (let k = 0; k < 60; ++k) {
            await cdp.send('HeapProfiler.collectGarbage');
            const now = chromiumMemory(page.profile);
            if (Math.abs(now - last) < 4 << 20) return now;
            last = now;
            await page.waitForTimeout(1000);
        }
        return last;
    };
    // Where it starts: the page with its engine running, after a small job of each kind and
    // its Clear, so that the workers an encode brings up are counted in the start as well.
    writeFileSync(join(dir, 'small.txt'), talpix(dir, 'small.bin', bytes(1000, 89)));
    await choose(page, '#decode-input', join(dir, 'small.txt'));
    await choose(page, '#encode-input', join(dir, 'small.bin'));
    await page.click('#clear-all');
    const start = await held();
    const hrefs = [];
    for (const f of files) {
        const item = await choose(page, '#encode-input', f, 300000);
        hrefs.push(await item.locator('a[download]').getAttribute('href'));
    }
    const full = await held();
    await page.click('#clear-all');
    const after = await held();
    const mib = (b) => (b / 1048576).toFixed(0) + ' MiB';
    t.diagnostic('Chromium: ' + mib(start) + ' at the start, ' + mib(full) + ' with three texts of ' + mibs + ' MiB, ' + mib(after) + ' once cleared');
    // What the work held (the texts, some 170 MiB each, where the browser keeps them in
    // memory, and the engine's memory) is held no more.
    assert.ok(full - start > 100 << 20, 'held: ' + mib(full - start));
    assert.ok(after - start < 100 << 20, 'left: ' + mib(after - start));
    assert.equal(await page.locator('#results > li').count(), 0);
    const gone = await page.evaluate(async (hs) => Promise.all(hs.map((h) => fetch(h).then(() => false, () => true))), hrefs);
    assert.deepEqual(gone, [true, true, true]);
    // The page works as before.
    compare(await entries(page, await choose(page, '#decode-input', join(dir, 'small.txt'))),
        talpixscan(dir, join(dir, 'small.txt')), 'after');
    assert.deepEqual(page.errors, []);
});

test('Cancel ends a running or waiting job, leaving nothing of it, and the others go on', async (t) => {
    const dir = scratch(t);
    // A file no page encodes in the test's time, whatever the machine: a TiB of zeros,
    // sparse, so that it takes no room on disk and its text stays small.
    const big = join(dir, 'big.bin');
    writeFileSync(big, '');
    truncateSync(big, 2 ** 40);
    const small = ['a', 'b'].map((n, k) => {
        writeFileSync(join(dir, n + '.txt'), talpix(dir, n + '.bin', bytes(2000, 91 + k)));
        return join(dir, n + '.txt');
    });
    const page = await openPage(t);
    const items = page.locator('#results > li');
    const state = (k, s) => page.waitForFunction(([k, s]) =>
        document.querySelectorAll('#results > li')[k]?.dataset.state === s, [k, s]);
    // The big one runs; a and b wait behind it.
    await page.setInputFiles('#encode-input', big);
    for (const f of small) await page.setInputFiles('#decode-input', f);
    await state(0, 'running');
    await page.waitForFunction(() => document.getElementById('progress').value > 0);
    await state(1, 'waiting');
    await state(2, 'waiting');
    await items.nth(1).getByRole('button', { name: 'Cancel a.txt' }).click();
    await items.nth(0).getByRole('button', { name: 'Cancel big.bin' }).click();
    for (const k of [0, 1, 2]) await state(k, 'done');
    assert.equal(await said(items.nth(0)), 'big.bin: cancelled.');
    assert.equal(await said(items.nth(1)), 'a.txt: cancelled.');
    assert.equal(await items.nth(0).locator('a, [data-text]').count(), 0);
    assert.equal(await items.nth(1).locator('a, [data-text]').count(), 0);
    compare(await entries(page, items.nth(2)), talpixscan(dir, small[1]), 'b, after them');
    // Each is cleared on its own.
    await items.nth(0).getByRole('button', { name: 'Clear big.bin' }).click();
    assert.equal(await items.count(), 2);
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
        const { encode, decode, scan, EncoderStream, DecoderStream } = await import('./package/index.js');
        const data = Uint8Array.from(s, (c) => c.charCodeAt(0));
        const e = encode(data, 'served.bin');
        // As a user streams a file: through the encoder and back through the decoder.
        const d = new DecoderStream();
        const streamed = new Uint8Array(await new Response(new File([data], 'served.bin').stream()
            .pipeThrough(new EncoderStream('served.bin')).pipeThrough(d)).arrayBuffer());
        return { text: Array.from(e), back: Array.from(decode(e).bytes), found: scan(e).map((x) => x.state),
            streamed: Array.from(streamed), name: d.name, state: d.state };
    }, bytes(100000, 21).reduce((a, b) => a + String.fromCharCode(b), ''));
    assert.deepEqual(Buffer.from(got.text), text);
    assert.deepEqual(Buffer.from(got.streamed), untalpix(dir, text));
    assert.deepEqual([got.name, got.state], ['SERVED.BIN', 'intact']);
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
