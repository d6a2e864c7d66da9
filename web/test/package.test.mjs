// The npm package against the native programs, on the same inputs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { bytes, mail, quote, scratch, talpix, talpixscan, untalpix, vectors, web } from './common.mjs';

// The package as npm packed it: what a user installs, nothing more.
const unpacked = mkdtempSync(join(tmpdir(), 'talpix-package-'));
process.on('exit', () => rmSync(unpacked, { recursive: true, force: true }));
const [tgz] = readdirSync(web).filter((f) => /^talpix-.*\.tgz$/.test(f));
execFileSync('tar', ['-xzf', join(web, tgz), '-C', unpacked]);
const pkg = await import(join(unpacked, 'package/index.js'));
const { encode, decode, scan } = pkg;
const sizes = [0, 1, 2, 3, 56, 57, 4095, 65536 + 7, 1 << 20];

test('encode writes what talpix writes', (t) => {
    const dir = scratch(t);
    for (const [i, n] of sizes.entries()) {
        const data = bytes(n, 1 + i);
        assert.deepEqual(Buffer.from(encode(data, 'data.bin')), talpix(dir, 'data.bin', data), n + ' bytes');
    }
    // The name line as talpix writes it: a-z upper-cased, nothing else touched.
    assert.equal(Buffer.from(encode(new Uint8Array(), 'Grüße-x.z')).toString(), 'GRüßE-X.Z\r\n~2\r\n');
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

test('strings read as UTF-8, the wrong types throw, and names from a text are file names', () => {
    assert.deepEqual(decode('A\r\nHF9S~2\r\n').bytes, Uint8Array.from([0x61, 0x62, 0x63, 0, 0]));
    assert.throws(() => encode('abc', 'x'), TypeError);
    assert.throws(() => decode(42), TypeError);
    assert.throws(() => scan(null), TypeError);
    // A path's last part; code page 437 for a name line that is not UTF-8.
    const cases = [['C:\\WORK\\A.EXE', 'A.EXE'], ['../../etc/passwd', 'passwd'], ['M\x81LLER.ZIP', 'MüLLER.ZIP'],
        ['GR\xc3\xbc\xc3\x9fE', 'GRüßE'], ['A\x1bB', 'A_B']];
    for (const [line, name] of cases)
        assert.equal(decode(Buffer.from(line + '\r\n~2\r\n', 'latin1')).name, name, JSON.stringify(line));
});

test('the declarations name what the module exports', () => {
    const dts = readFileSync(join(unpacked, 'package/index.d.ts'), 'utf8');
    const declared = [...dts.matchAll(/^export function (\w+)/gm)].map((m) => m[1]).sort();
    assert.deepEqual(declared, Object.keys(pkg).sort());
    const manifest = JSON.parse(readFileSync(join(unpacked, 'package/package.json'), 'utf8'));
    assert.equal(manifest.type, 'module');
    assert.equal(manifest.exports['.'].types, './index.d.ts');
});
