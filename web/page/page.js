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

const jobs = []; // waiting
let current = null; // the job the worker is on
const done = []; // jobs that are over and not cleared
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

const plural = (n, one, many) => n.toLocaleString('en') + ' ' + (n === 1 ? one : many);
const bytes = (n) => plural(n, 'byte', 'bytes');

// The engine's state, for whoever waits on it: starting, then ready (or failed) once the
// worker has compiled it.
const engineState = (s) => { document.body.dataset.engine = s; };
function startWorker() {
    const w = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
    worker = w;
    engineState('starting');
    w.onmessage = (e) => {
        if (w !== worker) return;
        if (e.data.type === 'engine') engineState(e.data.state);
        else answer(e.data);
    };
    // A worker the browser ends (most often for memory) takes its job with it; say so.
    w.onerror = (e) => {
        e.preventDefault();
        fail(current, 'the browser stopped the work' + (e.message ? ' (' + e.message + ')' : '') +
            '; it may not give this page enough memory for a file this large');
        restartWorker();
        finish();
    };
}
// A new worker: the old one's memory goes back to the system with it.
function restartWorker() {
    worker.terminate();
    startWorker();
}

const names = (files) => files.map((f) => f.name).join(', ');

// A job's item: its files, what became of them, its button, then its texts' entries.
function setSaid(job, ...what) { job.said.replaceChildren(...what); }
function button(label, f, attrs = {}) {
    const b = el('button', { type: 'button', ...attrs }, label);
    b.addEventListener('click', f);
    return b;
}

function add(op, files) {
    for (const group of op === 'decode' ? [files] : files.map((f) => [f])) {
        if (group.length === 0) continue;
        const job = { id: nextId++, op, files: group, urls: [], texts: [] };
        job.said = el('span', { class: 'said' }, ': waiting');
        job.controls = el('span', { class: 'controls' },
            button('Cancel', () => cancel(job), { 'aria-label': 'Cancel ' + names(group) }));
        // data-state: waiting, running, then done, for whoever waits on it.
        job.item = el('li', { 'data-state': 'waiting' }, el('span', { class: 'file' }, names(group)), job.said, job.controls);
        results.append(job.item);
        jobs.push(job);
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
    const { op, files } = current;
    setSaid(current, op === 'decode' ? ': decoding' : ': encoding');
    current.item.dataset.state = 'running';
    reading(current, 0);
    progress.max = Math.max(files.reduce((n, f) => n + f.size, 0), 1);
    progress.value = 0;
    work.hidden = false;
    status.textContent = 'Working on ' + names(files) + '.';
    worker.postMessage({ id: current.id, op, files });
}

// The job is over: its button clears what it made.
function over(job) {
    job.controls.replaceChildren(button('Clear', () => clear(job), { 'aria-label': 'Clear ' + names(job.files) }));
    job.item.dataset.done = ''; // for whoever waits on it
    job.item.dataset.state = 'done';
}

function finish() {
    if (current !== null) over(current);
    current = null;
    next();
    if (current === null) status.textContent = 'Done.';
}

// A Blob URL the job owns, revoked when the job is cleared.
function url(job, blob) {
    const u = URL.createObjectURL(blob);
    job.urls.push(u);
    return u;
}

// Forgets what a job made: its links' Blob URLs are revoked and its entries go, so that
// nothing holds its Blobs and the browser can hand their memory back.
function forget(job) {
    for (const u of job.urls) URL.revokeObjectURL(u);
    job.urls = [];
    for (const t of job.texts) t.remove();
    job.texts = [];
}

function clear(job) {
    forget(job);
    if (done.includes(job)) done.splice(done.indexOf(job), 1);
    job.item.remove();
    // An idle worker is made anew, so that the engine's memory goes back too.
    if (current === null) restartWorker();
    status.textContent = 'Cleared ' + names(job.files) + '.';
}

// A waiting job leaves the queue; the running one ends with its worker. Neither leaves
// anything half-made.
function cancel(job) {
    if (job === current) {
        restartWorker();
        forget(job);
        setSaid(job, ': cancelled.');
        finish();
    } else {
        const k = jobs.indexOf(job);
        if (k < 0) return;
        jobs.splice(k, 1);
        setSaid(job, ': cancelled.');
        over(job);
    }
    status.textContent = 'Cancelled ' + names(job.files) + '.';
}

function clearAll() {
    for (const job of [...jobs]) cancel(job);
    if (current !== null) cancel(current);
    for (const li of [...results.children]) li.remove();
    for (const job of done) forget(job);
    done.length = 0;
    restartWorker();
    status.textContent = 'Cleared every result.';
}

// k: the file of the job it failed in, when known.
function fail(job, message, k = -1) {
    if (job === null) return;
    const where = job.files.length > 1 && k >= 0 ? job.files[k].name + ': ' : '';
    // What was found before the failure stays, its bytes whole.
    setSaid(job, ': ', el('span', { class: 'error' }, 'could not be done: ' + where + message));
}

// What the format adds to the end of the bytes: one or two zero bytes. Text files and
// images are seen by their first bytes; a preview is built from textContent and a Blob
// URL alone.
const previewLimit = 1 << 20;
const copyLimit = 32 << 20;
const images = [['image/png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]], ['image/gif', [0x47, 0x49, 0x46, 0x38]],
    ['image/jpeg', [0xff, 0xd8, 0xff]]];
// The bytes as text, without the padding; null for bytes that are not plain text.
function asText(b) {
    let n = b.length;
    for (let k = 0; k < 2 && n > 0 && b[n - 1] === 0; ++k) --n;
    try {
        const s = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(b.subarray(0, n));
        return /[\x00-\x08\x0b\x0e-\x1f\x7f]/.test(s) ? null : s;
    } catch {
        return null;
    }
}

// Copies what text() gives, and says so.
function copyButton(what, text) {
    const b = button('Copy', async () => {
        try {
            await navigator.clipboard.writeText(await text());
            b.textContent = 'Copied';
            status.textContent = 'Copied ' + what + '.';
        } catch (e) {
            status.textContent = 'Could not copy ' + what + ': ' + (e && e.message ? e.message : e);
        }
    }, { class: 'copy', 'aria-label': 'Copy ' + what });
    return b;
}

// A small file's preview, and for text a Copy button, once its first bytes are read.
async function extras(job, t, bytesAt) {
    if (t.size > previewLimit) return;
    const b = new Uint8Array(await t.blob.arrayBuffer());
    const image = images.find(([, m]) => m.every((x, k) => b[k] === x));
    if (image) {
        bytesAt.append(' ', el('img', { class: 'preview', alt: 'Preview of ' + t.shown, src: url(job, new Blob([b], { type: image[0] })) }));
        return;
    }
    const s = asText(b);
    if (s === null) return;
    bytesAt.append(' ', copyButton(t.shown, async () => s));
    const lines = s.split('\n');
    bytesAt.after(el('dt', {}, 'Preview'), el('dd', {}, el('pre', { class: 'preview' },
        lines.slice(0, 12).join('\n').slice(0, 2000) + (lines.length > 12 || s.length > 2000 ? '\n\u2026' : ''))));
}

// What of a text's bytes is the format's padding: a file of n bytes decodes to n + 2 when
// n is a multiple of 3 or one more, n + 1 when it is one less. Only a text that is not
// damaged ends as the encoder ended it.
async function padding(t) {
    if (t.state.startsWith('damaged') || t.size < 1) return '';
    const pads = t.size % 3 === 2 ? [2] : t.size % 3 === 0 ? [1, 2] : [];
    const end = new Uint8Array(await t.blob.slice(Math.max(t.size - 2, 0)).arrayBuffer());
    // Two bytes of padding are two zeros; a last zero after another byte is one.
    const fit = pads.filter((p) => end.length >= p && end.subarray(end.length - p).every((b) => b === 0));
    return fit.length === 0 ? '' : ': the file and ' + fit.join(' or ') + (fit.length === 1 && fit[0] === 1 ? ' byte' : ' bytes') + ' of padding';
}

// The state as data: each repair and each damage on a line of its own, with the damage
// the state line counts but does not name.
function record(t) {
    if (t.notes.length === 0) return [];
    const named = t.notes.filter((n) => n.damage).length;
    return [el('dt', {}, 'Record'), el('dd', { class: 'record' }, el('ul', {},
        ...t.notes.map((n) => el('li', { class: n.damage ? 'damage' : 'repair', 'data-what': n.what },
            (n.line > 0 ? 'line ' + n.line + ': ' : '') + n.words)),
        ...(t.damages > named ? [el('li', { class: 'damage' }, 'and ' + (t.damages - named) + ' more')] : [])))];
}

// A text's entry; files: those of its job, of which it names the one it began in.
function entry(job, t, files) {
    const name = saveName(t.name);
    const kind = t.state.split(':')[0];
    const size = el('dd', { class: 'size' }, bytes(t.size));
    padding(t).then((p) => size.append(p), () => {});
    const save = el('dd', { class: 'bytes' }, el('a', { href: url(job, t.blob), download: name }, 'Save ' + name));
    const e = el('dl', { 'data-text': '', 'data-name': t.name, 'data-state': t.state, 'data-size': String(t.size) },
        el('dt', {}, 'Name'), el('dd', { class: 'name' }, shownName(t.shown)),
        el('dt', {}, 'State'), el('dd', { class: 'state ' + kind }, t.state),
        ...record(t),
        el('dt', {}, 'Size'), size,
        ...((files.length > 1 || t.member) && t.input >= 0
            ? [el('dt', {}, 'In file'), el('dd', { class: 'input' }, files[t.input].name + (t.member ? '//' + t.member : ''))] : []),
        el('dt', {}, 'From line'), el('dd', { class: 'line' }, String(t.line)),
        el('dt', {}, 'Bytes'), save);
    extras(job, t, save).catch(() => {}); // a preview is no part of the result
    return e;
}

function answer(m) {
    if (current === null || m.id !== current.id) return;
    const job = current;
    const { files } = job;
    switch (m.type) {
    case 'progress':
        if (m.file !== job.at) reading(job, m.file);
        progress.value = m.done;
        return;
    case 'text':
        // Each text shows as soon as it has ended; the count follows at the end.
        job.texts.push(entry(job, m.text, files));
        job.item.append(job.texts[job.texts.length - 1]);
        return;
    case 'passed':
        // A member of a zip that the browser cannot undo, or an archive it does not open.
        job.texts.push(el('p', { class: 'passed' }, m.member ? files[m.file].name + '//' + m.member + ': ' + m.why + ', not read here'
            : files[m.file].name + ': ' + m.why));
        job.item.append(job.texts[job.texts.length - 1]);
        return;
    case 'damaged':
        // A compressed file or member that broke off: the texts before the break are shown.
        job.texts.push(el('p', { class: 'passed' }, files[m.file].name + (m.member ? '//' + m.member : '') +
            ': damaged archive: ' + m.why));
        job.item.append(job.texts[job.texts.length - 1]);
        return;
    case 'texts':
        setSaid(job, m.found === 0
            ? (files.length > 1 ? ': no encoded text in these files.' : ': no encoded text in this file.')
            : ': ' + plural(m.found, 'text', 'texts') + ' found' +
                (m.unlisted > 0 ? '; ' + m.unlisted.toLocaleString('en') + ' damaged ones after the first 1,000 are not listed: talpixscan writes every one.' : '.'));
        break;
    case 'encoded': {
        const name = saveName(m.name);
        setSaid(job, ' encoded: ', el('a', { href: url(job, m.blob), download: name }, 'Save ' + name),
            ...(m.blob.size <= copyLimit ? [' ', copyButton(name, () => m.blob.text())] : []),
            el('p', { class: 'done' }, 'Done: In: ' + m.in + ', Out: ' + m.out + ', Efficiency: ' +
                (m.in * 100 / m.out).toFixed(2) + '%'));
        break;
    }
    case 'error':
        fail(job, m.message, m.file);
        break;
    default:
        return;
    }
    done.push(job);
    finish();
}

$('decode-input').addEventListener('change', (e) => { add('decode', [...e.target.files]); e.target.value = ''; });
$('encode-input').addEventListener('change', (e) => { add('encode', [...e.target.files]); e.target.value = ''; });
$('clear-all').addEventListener('click', clearAll);

// A pasted text is read as a file of its UTF-8 bytes would be.
const pasted = $('paste-input');
$('paste-decode').addEventListener('click', () => {
    if (pasted.value === '') {
        status.textContent = 'Nothing to decode: paste a text into the box first.';
        return;
    }
    add('decode', [new File([pasted.value], 'pasted text', { type: 'text/plain' })]);
});
// Files pasted anywhere but into the box are decoded, as dropped ones are.
addEventListener('paste', (e) => {
    if (e.target === pasted || !e.clipboardData || e.clipboardData.files.length === 0) return;
    e.preventDefault();
    add('decode', [...e.clipboardData.files]);
});

// Files dropped on the Encode area are encoded; anywhere else, decoded. The browser never
// opens them in place of the page.
let depth = 0;
addEventListener('dragenter', (e) => { e.preventDefault(); if (depth++ === 0) document.body.classList.add('dragging'); });
addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; document.body.classList.remove('dragging'); } });
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    document.body.classList.remove('dragging');
    if (!e.dataTransfer || e.dataTransfer.files.length === 0) return;
    const encode = e.target instanceof Node && $('encode-area').contains(e.target);
    add(encode ? 'encode' : 'decode', [...e.dataTransfer.files]);
});

startWorker();
