// The package's functions and streams over the bound engine (the same for ES modules and
// CommonJS). Each call and each stream holds a slice of its input and what the engine
// made of it in the module, so that an input of any size streams in bounded memory.
const where = typeof process === 'object' && process.versions && process.versions.node ? 'node' : 'browser';
const engine = talpixBind(instantiated, { blobs: false, where });
const sliceSize = 1 << 20;
const utf8 = new TextEncoder();

// Bytes as given: a Uint8Array (a Node.js Buffer is one), any other view of an ArrayBuffer,
// an ArrayBuffer, or a string read as UTF-8.
function bytesOf(x, what) {
    if (typeof x === 'string') return utf8.encode(x);
    if (x instanceof Uint8Array) return x;
    if (ArrayBuffer.isView(x)) return new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
    if (x instanceof ArrayBuffer) return new Uint8Array(x);
    throw new TypeError(what + ' must be a Uint8Array, an ArrayBuffer or a string');
}

function nameOf(name) {
    if (typeof name !== 'string') throw new TypeError('the name must be a string');
    return name;
}

// The output of a whole-buffer call, copied once out of the engine to where it stays:
// room for a guess that grows as needed, cut to its length at the end, without a copy
// where ArrayBuffers can shrink. Fresh memory costs as much as a copy of it.
const shrinks = (() => {
    try {
        return new ArrayBuffer(1, { maxByteLength: 1 }).resizable === true;
    } catch {
        return false;
    }
})();
// A resizable buffer holds a mapping of its most from the system; the system gives a
// process some 65,000 of them, and a scan may find more texts than that, so only a buffer
// too big to copy cheaply is resizable.
const copied = 1 << 20;
function output(guess) {
    const make = (n) => new Uint8Array(shrinks && n >= copied ? new ArrayBuffer(n, { maxByteLength: n }) : new ArrayBuffer(n));
    let buf = make(Math.max(guess, 16));
    let n = 0;
    return {
        put(v) {
            if (n + v.length > buf.length) {
                const b = make(Math.max(2 * buf.length, n + v.length));
                b.set(buf.subarray(0, n));
                buf = b;
            }
            buf.set(v, n);
            n += v.length;
        },
        bytes() {
            if (n === buf.length) return buf;
            if (!buf.buffer.resizable) return buf.slice(0, n);
            buf.buffer.resize(n);
            return new Uint8Array(buf.buffer, 0, n);
        },
    };
}

// An engine with its room, both freed when done with, or when the stream that held them is
// collected (one that was abandoned or errored never reaches its end).
const collected = new FinalizationRegistry((free) => free());
function withRoom(make) {
    const room = engine.reserve(sliceSize);
    let e;
    try {
        e = make();
    } catch (err) {
        engine.release(room);
        throw err;
    }
    let freed = false;
    const free = () => {
        if (freed) return;
        freed = true;
        e.free();
        engine.release(room);
    };
    const token = {};
    return {
        e, room,
        own(stream) { collected.register(stream, free, token); },
        // Runs f over every slice of bytes; the engine is freed if it throws.
        each(bytes, f) {
            try {
                engine.slices(room, bytes, f);
            } catch (err) {
                this.free();
                throw err;
            }
        },
        last(f) {
            try {
                return f();
            } finally {
                this.free();
            }
        },
        free() {
            collected.unregister(token);
            free();
        },
    };
}

// What the scanner said, as the texts it kept: onText({ name, state, damaged, line, size },
// out), out the text's bytes when it has any. Bytes come as views (each) or pieces.
function collector(onText) {
    let open = null;
    return (ev) => {
        if (ev.kind === 'begin') open = { name: ev.name, line: ev.line, out: null };
        else if (ev.kind === 'bytes') {
            if (ev.view) (open.out ||= output(1 << 12)).put(ev.view);
        } else {
            if (ev.kind === 'kept') {
                onText({ name: open.name, state: ev.state, damaged: ev.damaged, line: open.line, size: ev.size,
                    notes: ev.notes, damages: ev.damages }, open.out);
            }
            open = null;
        }
    };
}

/** The text of data, with name on its name line, as the talpix program writes it. */
function encode(data, name) {
    const bytes = bytesOf(data, 'the data');
    const given = nameOf(name);
    const w = withRoom(() => engine.encoder(given));
    // A line of 78 characters for each 57 bytes, and the name line: the most it can be
    // but for a few bytes, as runs of zeros only make it shorter.
    const out = output(utf8.encode(given).length + 8 + Math.ceil((bytes.length + 2) / 57) * 78);
    const put = (v) => out.put(v);
    w.each(bytes, (n) => w.e.write(w.room, n, put));
    w.last(() => w.e.finish(put));
    return out.bytes();
}

/** One encoded text: its name, its bytes (end padding included), and whether it is damaged. */
function decode(text) {
    const bytes = bytesOf(text, 'the text');
    const w = withRoom(() => engine.decoder());
    // Three bytes for every four characters; runs of zeros may make more.
    const out = output(Math.ceil(bytes.length * 3 / 4) + 8);
    const put = (v) => out.put(v);
    w.each(bytes, (n) => w.e.write(w.room, n, put));
    return w.last(() => {
        w.e.finish(put);
        const state = w.e.state();
        return { name: w.e.name(), bytes: out.bytes(), damaged: state !== 'intact', state, notes: w.e.notes() };
    });
}

/** Every encoded text found in text (mail, news, digests), with its state and first line. */
function scan(text) {
    const bytes = bytesOf(text, 'the text');
    const found = [];
    const tell = collector((t, out) => found.push({ name: t.name, state: t.state, damaged: t.damaged, line: t.line,
        notes: t.notes, damages: t.damages, bytes: out ? out.bytes() : new Uint8Array() }));
    const w = withRoom(() => engine.scanner(tell));
    w.each(bytes, (n) => w.e.feed(w.room, n));
    w.last(() => {
        w.e.finish();
        w.e.end();
    });
    return found;
}

// A TransformStream's transformer over an engine: each chunk of bytes in, what the engine
// made of it out. step(w, n, c) runs one slice and enqueues; end(w, c) runs at the end.
// owned(stream) ties the engine's life to the stream's, once it is made.
function engineStream(make, step, end) {
    let w = null;
    return {
        start() { w = withRoom(make); },
        owned(stream) { w.own(stream); },
        transform(chunk, c) { w.each(bytesOf(chunk, 'a chunk'), (n) => step(w, n, c)); },
        flush(c) { w.last(() => end(w, c)); },
    };
}
const enqueue = (c, p) => { if (p !== null) c.enqueue(p); };

/** Bytes in, the text talpix writes for them out; its name line gives name. */
class EncoderStream extends TransformStream {
    constructor(name) {
        const given = nameOf(name);
        const t = engineStream(() => engine.encoder(given), (w, n, c) => enqueue(c, w.e.write(w.room, n)),
            (w, c) => enqueue(c, w.e.finish()));
        super(t);
        t.owned(this);
        this.name = given;
    }
}

/** One text in, its bytes out; name once its name line has ended, state and damaged at its end. */
class DecoderStream extends TransformStream {
    constructor() {
        let name = null;
        let state;
        let notes;
        const t = engineStream(() => engine.decoder(), (w, n, c) => {
            enqueue(c, w.e.write(w.room, n));
            if (name === null) name = w.e.name();
        }, (w, c) => {
            enqueue(c, w.e.finish());
            name = w.e.name();
            state = w.e.state();
            notes = w.e.notes();
        });
        super(t);
        t.owned(this);
        Object.defineProperties(this, {
            name: { get: () => name, enumerable: true },
            state: { get: () => state, enumerable: true },
            notes: { get: () => notes, enumerable: true },
            damaged: { get: () => (state === undefined ? undefined : state !== 'intact'), enumerable: true },
        });
    }
}

/**
 * Mail, news or any text in; out, what the scanner finds as it reads: { kind: 'begin', name,
 * line }, { kind: 'bytes', bytes } of that text, and { kind: 'kept', state, damaged, size }
 * once it is known to be a text, or { kind: 'dropped' } when it was none after all (forget
 * its bytes). texts and damaged at the end.
 */
class ScannerStream extends TransformStream {
    constructor() {
        const texts = [];
        let ended = false;
        const tell = collector((t) => texts.push(t));
        const out = (c, events) => {
            for (const ev of events) {
                if (ev.kind === 'begin') c.enqueue({ kind: 'begin', name: ev.name, line: ev.line });
                else if (ev.kind === 'bytes') c.enqueue({ kind: 'bytes', bytes: ev.piece });
                else if (ev.kind === 'kept') {
                    c.enqueue({ kind: 'kept', state: ev.state, damaged: ev.damaged, size: ev.size, notes: ev.notes, damages: ev.damages });
                }
                else c.enqueue({ kind: 'dropped' });
                // The bytes went out; what is kept of each text is its entry.
                if (ev.kind !== 'bytes') tell(ev);
            }
        };
        const t = engineStream(() => engine.scanner(), (w, n, c) => out(c, w.e.feed(w.room, n)), (w, c) => {
            out(c, w.e.finish());
            out(c, w.e.end());
            ended = true;
        });
        super(t);
        t.owned(this);
        Object.defineProperties(this, {
            texts: { get: () => (ended ? texts : undefined), enumerable: true },
            damaged: { get: () => (ended ? texts.some((t) => t.damaged) : undefined), enumerable: true },
        });
    }
}
