// The README's picture of the page: a saved mail decoded and a file encoded, at a desktop
// width. Usage: node tools/screenshot.mjs OUT.png (with the release and web builds made).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bytes, choose, mail, openPage, quote, talpix } from '../test/common.mjs';

const dir = mkdtempSync(join(tmpdir(), 'talpix-shot-'));
const cleanups = [];
try {
    const page = await openPage({ after: (f) => cleanups.push(f) });
    await page.setViewportSize({ width: 900, height: 1000 });
    writeFileSync(join(dir, 'inbox.txt'), Buffer.concat([mail(talpix(dir, 'tool.exe', bytes(7101, 3))),
        quote(talpix(dir, 'readme.doc', bytes(2300, 4)))]));
    writeFileSync(join(dir, 'notes.txt'), 'Minutes of the meeting: nothing attached.\n');
    await choose(page, '#decode-input', join(dir, 'inbox.txt'));
    await choose(page, '#decode-input', join(dir, 'notes.txt'));
    writeFileSync(join(dir, 'photo.jpg'), bytes(48211, 5, false));
    await choose(page, '#encode-input', join(dir, 'photo.jpg'));
    await page.screenshot({ path: process.argv[2], fullPage: true });
} finally {
    for (const f of cleanups.reverse()) await f();
    rmSync(dir, { recursive: true, force: true });
}
