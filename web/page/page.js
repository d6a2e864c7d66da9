// The page: files in, one job at a time to the worker, results out as elements built with
// textContent and attributes only, so that nothing from a file can become markup. Files to
// decode that come together (one choice, one drop) are one job, read in the order the
// browser gives them, so that a text in pieces or parts across them is joined as talpixscan
// joins it; each file to encode is a job of its own.
'use strict';
const $ = (id) => document.getElementById(id);
const results = $('results');
const status = $('status');
const work = $('work');
const progress = $('progress');
const progressLabel = $('progress-label');

const jobs = [];
let current = null;
let nextId = 1;
let worker = null;

// Download names as talpixscan gives file names in one folder: NAME, then NAME.1, NAME.2;
// TEXT.1, TEXT.2 for a text without a usable name or with one longer than a file name may
// be (255 bytes of UTF-8 on the systems browsers save to). Every download of the page
// goes to the same folder, so the names are counted for the whole page.
const nameLimit = 255;
const utf8 = new TextEncoder();
const fits = (n) => utf8.encode(n).length <= nameLimit;
const taken = new Set();
const nextSuffix = new Map();
let nextText = 1;
function saveName(name) {
    let own = name !== '';
    for (;;) {
        const base = own ? name : 'TEXT';
        let k = own ? nextSuffix.get(base) || 0 : nextText;
        let n;
        do {
            n = k === 0 ? base : base + '.' + k;
            ++k;
        } while (taken.has(n));
        if (own) nextSuffix.set(base, k); else nextText = k;
        if (own && !fits(n)) {
            own = false;
            continue;
        }
        taken.add(n);
        return n;
    }
}

// A name too long to be a file's is shown in part, with its length.
const shownLimit = 80;
function shownName(s) {
    const cs = [...s];
    return cs.length <= shownLimit || fits(s) ? s
        : cs.slice(0, shownLimit).join('') + '\u2026 (' + cs.length.toLocaleString('en') + ' characters in all)';
}

function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    for (const c of children) e.append(c); // strings become text nodes
    return e;
}

const plural = (n, one, many) => n + ' ' + (n === 1 ? one : many);
const bytes = (n) => plural(n, 'byte', 'bytes').replace(/^\d+/, n.toLocaleString('en'));

function startWorker() {
    worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
    worker.onmessage = (e) => answer(e.data);
    // A worker the browser ends (most often for memory) takes its job with it; say so.
    worker.onerror = (e) => {
        e.preventDefault();
        worker.terminate();
        fail(current, 'the browser stopped the work' + (e.message ? ' (' + e.message + ')' : '') +
            '; it may not give this page enough memory for a file this large');
        startWorker();
        finish();
    };
}

const names = (files) => files.map((f) => f.name).join(', ');

function add(op, files) {
    for (const group of op === 'decode' ? [files] : files.map((f) => [f])) {
        if (group.length === 0) continue;
        const item = el('li', {}, el('span', { class: 'file' }, names(group)), ': waiting');
        results.append(item);
        jobs.push({ id: nextId++, op, files: group, item });
    }
    if (current === null) next();
}

// Which file of its job the work is on, when it has several.
function reading(job, k) {
    const { op, files } = job;
    job.at = k;
    progressLabel.textContent = (op === 'decode' ? 'Decoding ' : 'Encoding ') + files[k].name +
        (files.length > 1 ? ' (file ' + (k + 1) + ' of ' + files.length + ')' : '');
}

function next() {
    current = jobs.shift() || null;
    if (current === null) {
        work.hidden = true;
        return;
    }
    const { op, files, item } = current;
    item.lastChild.textContent = op === 'decode' ? ': decoding' : ': encoding';
    reading(current, 0);
    progress.max = Math.max(files.reduce((n, f) => n + f.size, 0), 1);
    progress.value = 0;
    work.hidden = false;
    status.textContent = 'Working on ' + names(files) + '.';
    worker.postMessage({ id: current.id, op, files });
}

function finish() {
    if (current !== null) current.item.dataset.done = ''; // for whoever waits on it
    current = null;
    next();
    if (current === null) status.textContent = 'Done.';
}

// k: the file of the job it failed in, when known.
function fail(job, message, k = -1) {
    if (job === null) return;
    const where = job.files.length > 1 && k >= 0 ? job.files[k].name + ': ' : '';
    // What was found before the failure stays, its bytes whole.
    job.item.replaceChildren(el('span', { class: 'file' }, names(job.files)), ': ',
        el('span', { class: 'error' }, 'could not be done: ' + where + message), ...(job.texts || []));
}

// A text's entry; files: those of its job, of which it names the one it began in.
function entry(t, files) {
    const name = saveName(t.name);
    const kind = t.state.split(':')[0];
    return el('dl', { 'data-text': '', 'data-name': t.name, 'data-state': t.state, 'data-size': String(t.size) },
        el('dt', {}, 'Name'), el('dd', { class: 'name' }, shownName(t.shown)),
        el('dt', {}, 'State'), el('dd', { class: 'state ' + kind }, t.state),
        el('dt', {}, 'Size'), el('dd', { class: 'size' }, bytes(t.size)),
        ...(files.length > 1 && t.input >= 0
            ? [el('dt', {}, 'In file'), el('dd', { class: 'input' }, files[t.input].name)] : []),
        el('dt', {}, 'From line'), el('dd', { class: 'line' }, String(t.line)),
        el('dt', {}, 'Bytes'), el('dd', {},
            el('a', { href: URL.createObjectURL(t.blob), download: name }, 'Save ' + name)));
}

function answer(m) {
    if (current === null || m.id !== current.id) return;
    const { files, item } = current;
    const head = el('span', { class: 'file' }, names(files));
    switch (m.type) {
    case 'progress':
        if (m.file !== current.at) reading(current, m.file);
        progress.value = m.done;
        return;
    case 'text':
        // Each text shows as soon as it has ended; the count follows at the end.
        if (!current.texts) current.texts = [];
        current.texts.push(entry(m.text, files));
        item.append(current.texts[current.texts.length - 1]);
        return;
    case 'texts':
        item.replaceChildren(head, m.found === 0
            ? (files.length > 1 ? ': no encoded text in these files.' : ': no encoded text in this file.')
            : ': ' + plural(m.found, 'text', 'texts') + ' found.', ...(current.texts || []));
        break;
    case 'encoded': {
        const name = saveName(m.name);
        item.replaceChildren(head, ' encoded: ',
            el('a', { href: URL.createObjectURL(m.blob), download: name }, 'Save ' + name),
            el('p', { class: 'done' }, 'Done: In: ' + m.in + ', Out: ' + m.out + ', Efficiency: ' +
                (m.in * 100 / m.out).toFixed(2) + '%'));
        break;
    }
    case 'error':
        fail(current, m.message, m.file);
        break;
    default:
        return;
    }
    finish();
}

$('decode-input').addEventListener('change', (e) => { add('decode', [...e.target.files]); e.target.value = ''; });
$('encode-input').addEventListener('change', (e) => { add('encode', [...e.target.files]); e.target.value = ''; });

// Files dropped anywhere are decoded; the browser never opens them in place of the page.
let depth = 0;
addEventListener('dragenter', (e) => { e.preventDefault(); if (depth++ === 0) document.body.classList.add('dragging'); });
addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; document.body.classList.remove('dragging'); } });
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    document.body.classList.remove('dragging');
    if (e.dataTransfer && e.dataTransfer.files.length > 0) add('decode', [...e.dataTransfer.files]);
});

startWorker();
