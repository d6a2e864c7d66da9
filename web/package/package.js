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

function concat(pieces) {
    const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of pieces) {
        out.set(p, at);
        at += p.length;
    }
    return out;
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

// What the scanner said, as the texts it kept: { name, state, damaged, line, size } and,
// with parts, their bytes' pieces.
function collector(onText) {
    let open = null;
    return (events) => {
        for (const ev of events) {
            if (ev.kind === 'begin') open = { name: ev.name, line: ev.line, parts: [] };
            else if (ev.kind === 'bytes') open.parts.push(ev.piece);
            else {
                if (ev.kind === 'kept') onText({ name: open.name, state: ev.state, damaged: ev.damaged, line: open.line, size: ev.size }, open.parts);
                open = null;
            }
        }
    };
}

/** The text of data, with name on its name line, as the talpix program writes it. */
function encode(data, name) {
    const bytes = bytesOf(data, 'the data');
    const w = withRoom(() => engine.encoder(nameOf(name)));
    const out = [];
    const put = (p) => { if (p !== null) out.push(p); };
    w.each(bytes, (n) => put(w.e.write(w.room, n)));
    w.last(() => put(w.e.finish()));
    return concat(out);
}

/** One encoded text: its name, its bytes (end padding included), and whether it is damaged. */
function decode(text) {
    const bytes = bytesOf(text, 'the text');
    const w = withRoom(() => engine.decoder());
    const out = [];
    const put = (p) => { if (p !== null) out.push(p); };
    w.each(bytes, (n) => put(w.e.write(w.room, n)));
    return w.last(() => {
        put(w.e.finish());
        const state = w.e.state();
        return { name: w.e.name(), bytes: concat(out), damaged: state !== 'intact', state };
    });
}

/** Every encoded text found in text (mail, news, digests), with its state and first line. */
function scan(text) {
    const bytes = bytesOf(text, 'the text');
    const w = withRoom(() => engine.scanner());
    const found = [];
    const tell = collector((t, parts) => found.push({ name: t.name, state: t.state, damaged: t.damaged, line: t.line, bytes: concat(parts) }));
    w.each(bytes, (n) => tell(w.e.feed(w.room, n)));
    w.last(() => {
        tell(w.e.finish());
        tell(w.e.end());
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
        const t = engineStream(() => engine.decoder(), (w, n, c) => {
            enqueue(c, w.e.write(w.room, n));
            if (name === null) name = w.e.name();
        }, (w, c) => {
            enqueue(c, w.e.finish());
            name = w.e.name();
            state = w.e.state();
        });
        super(t);
        t.owned(this);
        Object.defineProperties(this, {
            name: { get: () => name, enumerable: true },
            state: { get: () => state, enumerable: true },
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
                else if (ev.kind === 'kept') c.enqueue({ kind: 'kept', state: ev.state, damaged: ev.damaged, size: ev.size });
                else c.enqueue({ kind: 'dropped' });
                // The bytes went out; what is kept of each text is its entry.
                if (ev.kind === 'bytes') continue;
                tell([ev]);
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
