// The npm package against the native programs, on the same inputs.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { createReadStream, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Readable } from 'node:stream';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { bin, bytes, heldParts, mail, quote, scratch, sha, talpix, talpixscan, untalpix, vectors, web } from './common.mjs';

// The package as npm packed it: what a user installs, nothing more.
const unpacked = mkdtempSync(join(tmpdir(), 'talpix-package-'));
process.on('exit', () => rmSync(unpacked, { recursive: true, force: true }));
const [tgz] = readdirSync(web).filter((f) => /^talpix-.*\.tgz$/.test(f));
execFileSync('tar', ['-xzf', join(web, tgz), '-C', unpacked]);
// Where npm would install it, so that require('talpix') and import 'talpix' find it.
const installed = join(unpacked, 'node_modules', 'talpix');
execFileSync('mkdir', [join(unpacked, 'node_modules')]);
execFileSync('mv', [join(unpacked, 'package'), installed]);
const pkg = await import(join(installed, 'index.js'));
const { encode, decode, scan, EncoderStream, DecoderStream, ScannerStream } = pkg;
const sizes = [0, 1, 2, 3, 56, 57, 4095, 65536 + 7, 1 << 20];

test('encode writes what talpix writes', (t) => {
    const dir = scratch(t);
    for (const [i, n] of sizes.entries()) {
        const data = bytes(n, 1 + i);
        assert.deepEqual(Buffer.from(encode(data, 'data.bin')), talpix(dir, 'data.bin', data), n + ' bytes');
    }
    // The name line as talpix writes it: a-z upper-cased, nothing else touched.
    assert.equal(Buffer.from(encode(new Uint8Array(), 'Grüße-x.z')).toString(), 'GRüßE-X.Z\r\n~2\r\n');
    // Every form bytes come in gives the same text.
    const data = bytes(5000, 3);
    const text = talpix(dir, 'data.bin', data);
    const u16 = new Uint16Array(data.buffer.slice(0, 5000));
    for (const [what, input] of [['ArrayBuffer', data.buffer.slice(0)], ['Uint16Array', u16], ['DataView', new DataView(data.buffer)],
        ['Buffer', Buffer.from(data)], ['subarray', Uint8Array.from([9, ...data]).subarray(1)]])
        assert.deepEqual(Buffer.from(encode(input, 'data.bin')), text, what);
    assert.deepEqual(Buffer.from(encode('Grüße', 'g')), talpix(dir, 'g', Buffer.from('Grüße')), 'a string, as UTF-8');
});

test('decode gives what untalpix gives: the vectors, random inputs, CR LF and LF', (t) => {
    const dir = scratch(t);
    for (const v of vectors()) {
        const text = 'V.BIN\r\n' + v.lines.join('\r\n') + '\r\n';
        const d = decode(text);
        assert.deepEqual(Buffer.from(d.bytes), untalpix(dir, text), v.what);
        assert.equal(d.name, 'V.BIN');
        assert.deepEqual(Buffer.from(d.bytes.subarray(0, v.input.length)), Buffer.from(v.input), v.what);
    }
    for (const [i, n] of sizes.entries()) {
        const text = talpix(dir, 'r.bin', bytes(n, 100 + i));
        assert.deepEqual(Buffer.from(decode(new Uint8Array(text)).bytes), untalpix(dir, text), n + ' bytes');
        const lf = Buffer.from(text.toString('latin1').replace(/\r\n/g, '\n'), 'latin1');
        assert.deepEqual(Buffer.from(decode(lf).bytes), untalpix(dir, text), n + ' bytes, LF');
    }
});

test('scan finds what talpixscan finds, with its states and bytes', (t) => {
    const dir = scratch(t);
    const text = talpix(dir, 'tool.exe', bytes(20000, 7));
    const damaged = Buffer.from(text);
    damaged[300] = 0x7f; // a character outside the alphabet
    const two = Buffer.concat([mail(text), mail(talpix(dir, 'other.bin', bytes(333, 8)))]);
    const cases = { clean: text, mail: mail(text), quote: quote(text), damaged, cut: text.subarray(0, 5000), two,
        none: Buffer.from('no text here\n') };
    for (const [what, input] of Object.entries(cases)) {
        writeFileSync(join(dir, what), input);
        const want = talpixscan(dir, join(dir, what));
        const got = scan(new Uint8Array(input));
        assert.deepEqual(got.map((x) => [x.line, x.name, x.state]), want.map((x) => [x.line, x.name, x.state]), what);
        for (const [k, x] of got.entries()) assert.deepEqual(Buffer.from(x.bytes), want[k].bytes, what + ' text ' + k);
    }
});

test('scan() gives every text of a mailbox of more than 65,536: hostile held parts between two genuine texts', { timeout: 300000 }, (t) => {
    const dir = scratch(t);
    const genuine = [talpix(dir, 'first.bin', bytes(3000, 11)), talpix(dir, 'last.bin', bytes(2000, 12))].map(mail);
    // More held parts than a process may have mappings.
    const parts = 70000;
    const got = scan(Buffer.concat([genuine[0], heldParts(parts, 13), genuine[1]]));
    assert.equal(got.length, parts + 2);
    // The genuine ones, whatever the place the held parts the scanner let go came out in.
    const [kept, pieces] = [got.filter((g) => !g.damaged), got.filter((g) => g.damaged)];
    assert.equal(kept.length, 2);
    for (const [k, g] of kept.entries()) {
        writeFileSync(join(dir, 'genuine' + k), genuine[k]);
        const [want] = talpixscan(dir, join(dir, 'genuine' + k));
        assert.deepEqual([g.name, g.state, sha(g.bytes)], [want.name, want.state, sha(want.bytes)], 'genuine ' + k);
    }
    // Each a piece of 171 bytes without its name line, of a part 2 whose part 3 never came.
    const pieceOf = (p) => p.bytes.length + ' ' + p.notes.filter((n) => n.what === 'no_name_line' || n.what === 'part_missing')
        .map((n) => n.what + ' ' + n.detail).join(', ');
    assert.deepEqual([...new Set(pieces.map(pieceOf))], ['171 no_name_line , part_missing 3 of 3']);
});

test('decode says whether a text is damaged, where untalpix warns and where', (t) => {
    const dir = scratch(t);
    const text = talpix(dir, 'tool.exe', bytes(20000, 17));
    const lines = text.toString('latin1').split('\r\n');
    const cases = { intact: text,
        stray: Buffer.from(lines.map((l, k) => (k === 5 ? l.slice(0, 10) + '\x7f' + l.slice(11) : l)).join('\r\n'), 'latin1'),
        cut: Buffer.from(lines.map((l, k) => (k === 9 ? l.slice(0, l.length - 1) : l)).join('\r\n'), 'latin1'),
        unended: text.subarray(0, text.indexOf('\r\n', 3000) + 2),
        'stray and unended': Buffer.from(lines.slice(0, 40).map((l, k) => (k === 20 ? '!' + l.slice(1) : l)).join('\r\n') + '\r\n', 'latin1') };
    for (const [what, input] of Object.entries(cases)) {
        writeFileSync(join(dir, 'in.txt'), input);
        rmSync(join(dir, 'out.bin'), { force: true });
        const r = spawnSync(join(bin, 'untalpix'), ['in.txt', 'out.bin'], { cwd: dir, encoding: 'utf8' });
        const d = decode(input);
        assert.deepEqual(Buffer.from(d.bytes), readFileSync(join(dir, 'out.bin')), what);
        const warned = /damaged from line (\d+) \(([^)]*)\)/.exec(r.stderr);
        assert.equal(d.damaged, warned !== null, what + ': ' + r.stderr);
        assert.equal(d.state === 'intact', warned === null, what);
        if (warned) {
            // The first line untalpix names, and every kind of damage it lists.
            assert.match(d.state, new RegExp('^damaged: line ' + warned[1] + ': '), what);
            for (const kind of warned[2].split(', ')) assert.ok(d.state.includes(kind), what + ': ' + kind + ' in ' + d.state);
        }
    }
});

test('the state as data: each repair and damage with its kind, line and detail, alike in scan(), ScannerStream and decode()', async (t) => {
    const dir = scratch(t);
    const text = talpix(dir, 'tool.exe', bytes(20000, 7));
    const lines = text.toString('latin1').split('\r\n');
    const stray = Buffer.from(lines.map((l, k) => (k === 5 ? l.slice(0, 10) + '\x7f' + l.slice(11) : l)).join('\r\n'), 'latin1');
    // Each case's notes as [what, detail]; their lines and words are the state's.
    const cases = [
        ['intact', text, []],
        ['mail', mail(text), [['lf_line_ends', '']]],
        ['quote', quote(text), [['lf_line_ends', ''], ['prefix', '> '], ['rewrapped', '70']]],
        ['stray', stray, [['stray_characters', '']]],
        ['cut', text.subarray(0, 5000), [['no_final_line_end', ''], ['no_end_token', '']]],
        ['held part', heldParts(1, 3), [['lf_line_ends', ''], ['no_name_line', ''], ['part_missing', '3 of 3']]],
    ];
    for (const [what, input, want] of cases) {
        writeFileSync(join(dir, 'in.txt'), input);
        const [reported] = talpixscan(dir, join(dir, 'in.txt'));
        const [found] = scan(input);
        assert.equal(found.state, reported.state, what);
        assert.deepEqual(found.notes.map((n) => [n.what, n.detail]), want, what);
        // The state line is made of them: the repairs where nothing is damaged, else the damage.
        const [repairs, damage] = [found.notes.filter((n) => !n.damage), found.notes.filter((n) => n.damage)];
        assert.equal(found.state, damage.length > 0 ? 'damaged: ' + damage.map((n) => 'line ' + n.line + ': ' + n.words).join('; ')
            : repairs.length > 0 ? 'repaired: ' + repairs.map((n) => n.words).join(', ') : 'intact', what);
        for (const n of found.notes) assert.ok(n.line >= found.line, what + ': ' + n.what + ' at ' + n.line);
        assert.equal(found.damages, damage.length, what);
        const stream = new ScannerStream();
        const events = [];
        for await (const e of Readable.toWeb(Readable.from([input])).pipeThrough(stream)) if (e.kind === 'kept') events.push(e);
        assert.deepEqual([events[0].notes, stream.texts[0].notes, stream.texts[0].damages], [found.notes, found.notes, found.damages], what);
    }
    // The decoder's own record: its damage, each kind at its first line.
    const unended = text.subarray(0, text.indexOf('\r\n', 3000) + 2);
    for (const [what, input, want] of [['intact', text, []], ['stray', stray, [['stray_characters', 6]]],
        ['unended', unended, [['no_end_token', unended.toString('latin1').split('\r\n').length - 1]]]]) {
        const d = decode(input);
        assert.deepEqual(d.notes.map((n) => [n.what, n.line]), want, what);
        assert.equal(d.state, want.length === 0 ? 'intact' : 'damaged: ' + d.notes.map((n) => 'line ' + n.line + ': ' + n.words).join('; '), what);
        const ds = new DecoderStream();
        await new Response(new Blob([input]).stream().pipeThrough(ds)).arrayBuffer();
        assert.deepEqual(ds.notes, d.notes, what);
    }
});

test('strings read as UTF-8, the wrong types throw, and names from a text are file names', () => {
    assert.deepEqual(decode('A\r\nHF9S~2\r\n').bytes, Uint8Array.from([0x61, 0x62, 0x63, 0, 0]));
    for (const bad of [42, null, undefined, {}, [1, 2]]) {
        assert.throws(() => encode(bad, 'x'), TypeError);
        assert.throws(() => decode(bad), TypeError);
        assert.throws(() => scan(bad), TypeError);
    }
    assert.throws(() => encode('abc', 3), TypeError);
    assert.throws(() => new EncoderStream(), TypeError);
    // A path's last part; code page 437 for a name line that is not UTF-8; bidi and format
    // characters as '_'; an editor's byte-order mark before the name dropped.
    const cases = [['C:\\WORK\\A.EXE', 'A.EXE'], ['../../etc/passwd', 'passwd'], ['M\x81LLER.ZIP', 'MüLLER.ZIP'],
        ['GR\xc3\xbc\xc3\x9fE', 'GRüßE'], ['A\x1bB', 'A_B'], ['INVOICE\xe2\x80\xaeFDP.EXE', 'INVOICE_FDP.EXE'],
        ['X\xef\xbb\xbfY', 'X_Y'], ['\xef\xbb\xbfX', 'X'], ['', '']];
    for (const [line, name] of cases)
        assert.equal(decode(Buffer.from(line + '\r\n~2\r\n', 'latin1')).name, name, JSON.stringify(line));
});

// A stream's output, each chunk as it came, through a source that gives input in chunks of
// the sizes given, in turn.
async function through(stream, input, sizes = [input.length]) {
    const chunks = [];
    for (let at = 0, k = 0; at < input.length; ++k) {
        const n = sizes[k % sizes.length];
        chunks.push(input.subarray(at, at + n));
        at += n;
    }
    const out = [];
    for await (const c of ReadableStream.from(chunks).pipeThrough(stream)) out.push(c);
    return out;
}
const joined = (chunks) => Buffer.concat(chunks.map((c) => (c instanceof Uint8Array ? c : c.bytes ?? [])));

test('the streams give what talpix, untalpix and talpixscan give, however the input is cut', async (t) => {
    const dir = scratch(t);
    const data = bytes(300000, 31);
    const text = talpix(dir, 'tool.exe', data);
    const damaged = Buffer.from(text);
    damaged[5000] = 0x21;
    const cuts = [[1], [7, 1, 300], [65536], [1 << 22]];
    for (const sizes of cuts) {
        const e = new EncoderStream('tool.exe');
        assert.deepEqual(joined(await through(e, data, sizes)), text, 'encoder ' + sizes);
        assert.equal(e.name, 'tool.exe');
        for (const [what, input] of [['intact', text], ['damaged', damaged]]) {
            const d = new DecoderStream();
            assert.equal(d.state, undefined);
            assert.deepEqual(joined(await through(d, input, sizes)), untalpix(dir, input), what + ' decoder ' + sizes);
            const whole = decode(input);
            assert.deepEqual([d.name, d.state, d.damaged], [whole.name, whole.state, whole.damaged], what + ' ' + sizes);
        }
    }
    // A mail with two texts and a look-alike: what talpixscan reports, with each text's bytes
    // between its begin and its end.
    const other = talpix(dir, 'other.bin', bytes(3333, 32));
    const box = Buffer.concat([mail(text), Buffer.from('not\r\nXXXX\r\n'), mail(damaged), quote(other)]);
    writeFileSync(join(dir, 'box'), box);
    const want = talpixscan(dir, join(dir, 'box'));
    for (const sizes of cuts) {
        const s = new ScannerStream();
        const events = await through(s, box, sizes);
        const texts = [];
        let open = null;
        for (const ev of events) {
            if (ev.kind === 'begin') open = { name: ev.name, line: ev.line, parts: [] };
            else if (ev.kind === 'bytes') open.parts.push(ev.bytes);
            else if (ev.kind === 'kept') texts.push({ ...open, state: ev.state, damaged: ev.damaged, bytes: Buffer.concat(open.parts) });
        }
        assert.deepEqual(texts.map((x) => [x.line, x.name, x.state, x.damaged, sha(x.bytes)]),
            want.map((w) => [w.line, w.name, w.state, w.state.startsWith('damaged'), sha(w.bytes)]), 'scanner ' + sizes);
        assert.deepEqual(s.texts.map((x) => [x.line, x.name, x.state, x.size]), want.map((w) => [w.line, w.name, w.state, w.bytes.length]));
        assert.equal(s.damaged, true);
    }
    // A file read as Node.js reads one, into a stream a browser would use.
    writeFileSync(join(dir, 'tool.txt'), text);
    const d = new DecoderStream();
    const got = [];
    for await (const c of Readable.toWeb(createReadStream(join(dir, 'tool.txt'))).pipeThrough(d)) got.push(c);
    assert.deepEqual(Buffer.concat(got), untalpix(dir, text));
    assert.equal(d.name, 'TOOL.EXE');
});

// Runs a script in a Node.js of its own; its standard output as JSON.
const node = async (args, script) => JSON.parse((await promisify(execFile)(process.execPath, [...args, '-e', script],
    { cwd: unpacked, maxBuffer: 1 << 20 })).stdout);

test('require() gives the same package as import', async () => {
    const script = (how) => `const t = ${how};
        const text = t.encode(new Uint8Array([1, 2, 3]), 'a.bin');
        console.log(JSON.stringify({ keys: Object.keys(t).sort(), text: [...text], back: t.decode(text) }));`;
    const required = await node([], script("require('talpix')"));
    const imported = await node(['--input-type=module'], script("await import('talpix')"));
    assert.deepEqual(required, imported);
    assert.deepEqual(required.keys, Object.keys(pkg).sort());
    assert.deepEqual(required.back.state, 'intact');
});

test('1.5 GiB streams through each stream in Node.js with peak RSS under 200 MB', { timeout: 600000 }, async (t) => {
    // Made as it streams: the bytes, then their text, decoded or scanned; what came out is
    // checked against what went in.
    const script = (which) => `const { EncoderStream, DecoderStream, ScannerStream } = require('talpix');
        const { createHash } = require('node:crypto');
        const total = 1536 << 20;
        let sent = 0, x = 7;
        const into = createHash('sha256'), out = createHash('sha256');
        const source = new ReadableStream({ pull(c) {
            if (sent === total) return c.close();
            const b = new Uint8Array(Math.min(1 << 16, total - sent));
            const w = new Uint32Array(b.buffer);
            for (let i = 0; i < w.length; ++i) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; w[i] = x; }
            into.update(b);
            sent += b.length;
            c.enqueue(b);
        } }, { highWaterMark: 0 });
        (async () => {
            const last = new ${which}();
            let n = 0;
            for await (const c of source.pipeThrough(new EncoderStream('big.bin')).pipeThrough(last)) {
                const b = c instanceof Uint8Array ? c : c.bytes;
                if (!b) continue;
                out.update(b.subarray(0, Math.max(0, Math.min(b.length, total - n)))); // not the padding
                n += b.length;
            }
            console.log(JSON.stringify({ n, same: into.digest('hex') === out.digest('hex'),
                state: last.state ?? last.texts.map((t) => t.state).join(), rss: process.resourceUsage().maxRSS * 1024 }));
        })();`;
    const got = await Promise.all(['DecoderStream', 'ScannerStream'].map((w) => node([], script(w))));
    for (const [k, g] of got.entries()) {
        assert.equal(g.n, (1536 << 20) + 2, 'the bytes and their padding');
        assert.ok(g.same, 'the same bytes');
        assert.equal(g.state, 'intact');
        assert.ok(g.rss < 200e6, 'peak RSS ' + g.rss + ' (' + k + ')');
        t.diagnostic(['encoder and decoder', 'encoder and scanner'][k] + ': peak RSS ' + (g.rss / 1e6).toFixed(0) + ' MB');
    }
});

test('the declarations name every export, and TypeScript --strict accepts them as import and require', (t) => {
    const dts = readFileSync(join(installed, 'index.d.ts'), 'utf8');
    const declared = [...dts.matchAll(/^export (?:function|class) (\w+)/gm)].map((m) => m[1]).sort();
    assert.deepEqual(declared, Object.keys(pkg).sort());
    // Every kind of note the library has, in its order, in the engine's table and in the types.
    const top = join(dirname(fileURLToPath(import.meta.url)), '../..');
    const kinds = /enum talpix_note_kind \{([^}]*)\}/.exec(readFileSync(join(top, 'include/talpix/talpix_c.h'), 'utf8'))[1]
        .split(',').map((k) => k.trim().replace(/^TALPIX_/, '').toLowerCase());
    const table = /const noteKinds = \[([^\]]*)\]/.exec(readFileSync(join(installed, 'index.js'), 'utf8'))[1];
    assert.deepEqual([...table.matchAll(/'(\w+)'/g)].map((m) => m[1]), kinds);
    assert.deepEqual([.../type NoteKind =([^;]*);/.exec(dts)[1].matchAll(/'(\w+)'/g)].map((m) => m[1]), kinds);
    assert.equal(readFileSync(join(installed, 'index.d.cts'), 'utf8'), dts);
    const manifest = JSON.parse(readFileSync(join(installed, 'package.json'), 'utf8'));
    assert.equal(manifest.type, 'module');
    assert.deepEqual(manifest.exports['.'].import, { types: './index.d.ts', default: './index.js' });
    assert.deepEqual(manifest.exports['.'].require, { types: './index.d.cts', default: './index.cjs' });
    // A user's code, once as an ES module and once as CommonJS, in the package's folder
    // under node_modules as it would be installed.
    const dir = scratch(t);
    execFileSync('cp', ['-r', join(unpacked, 'node_modules'), dir]);
    const use = `
        const text: Uint8Array = encode(new ArrayBuffer(3), 'a.bin');
        const d = decode(text);
        const damaged: boolean = d.damaged;
        const state: string = d.state;
        for (const f of scan('x')) { const n: number = f.line + f.bytes.length + f.damages; const w: string = f.notes[0]?.what ?? ''; void [n, w]; }
        const notes: Note[] = d.notes;
        const first: boolean = notes.length > 0 && notes[0].damage && notes[0].what === 'stray_characters';
        const e = new EncoderStream('a'); const name: string = e.name;
        const ds = new DecoderStream(); const st: string | undefined = ds.state;
        const ss = new ScannerStream();
        const r: ReadableStream<ScanEvent> = new ReadableStream<Uint8Array>().pipeThrough(ss);
        void [damaged, state, name, st, r, ds.writable, ss.texts, first, ds.notes, ss.texts?.[0]?.notes];`;
    writeFileSync(join(dir, 'use.mts'), "import { encode, decode, scan, EncoderStream, DecoderStream, ScannerStream, type ScanEvent, type Note } from 'talpix';" + use);
    writeFileSync(join(dir, 'use.cts'), "import talpix = require('talpix');\n" +
        'const { encode, decode, scan, EncoderStream, DecoderStream, ScannerStream } = talpix;\ntype ScanEvent = talpix.ScanEvent;\ntype Note = talpix.Note;' + use);
    const tsc = join(dirname(fileURLToPath(import.meta.url)), '../node_modules/typescript/bin/tsc');
    const r = spawnSync(process.execPath, [tsc, '--strict', '--noEmit', '--module', 'node16', '--target', 'es2022',
        '--lib', 'es2022,dom', 'use.mts', 'use.cts'], { cwd: dir, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stdout + r.stderr);
});
