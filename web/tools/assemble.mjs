// Puts the page together as one file that loads nothing: its style, its script, and the
// worker's source (the engine, the bindings, the worker) as a string the page makes a
// Blob URL of. Usage: assemble.mjs PAGEDIR API.JS ENGINE.JS OUT.HTML
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [dir, api, engine, out] = process.argv.slice(2);
const read = (f) => readFileSync(f, 'utf8');
const page = read(join(dir, 'page.js'));
const style = read(join(dir, 'style.css'));
for (const [what, s] of [['page.js', page], ['style.css', style]])
    if (/<\/(script|style)/i.test(s)) throw new Error(what + ' must not hold a closing tag');
const worker = [read(engine), read(api), read(join(dir, 'worker.js'))].join('\n;\n');
// A JSON string is a JavaScript string literal; with '<' escaped no tag can end it early.
const literal = JSON.stringify(worker).replace(/</g, '\\u003c');
let html = read(join(dir, 'index.html'));
for (const [mark, s] of [['/*STYLE*/', style], ['/*WORKER*/', literal], ['/*PAGE*/', page]]) {
    if (!html.includes(mark)) throw new Error('index.html lacks ' + mark);
    html = html.replace(mark, () => s);
}
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
