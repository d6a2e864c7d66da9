// The library's three functions over an instantiated engine module: copies bytes in,
// calls, copies the results out, and frees everything the call made.
function talpixBind(m) {
    const utf8 = new TextEncoder();
    // A BOM that begins a name is part of it, and shown.
    const text = new TextDecoder('utf-8', { ignoreBOM: true });

    // Characters that change how a name reads without being seen: controls, bidi and other
    // format characters (zero-width ones, joiners, the BOM), line and paragraph separators.
    const unseen = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
    // A name as a file may take it: each unseen character as '_', as control bytes are.
    const safe = (s) => s.replace(unseen, '_');
    // A name as the page shows it: each unseen character as its UTF-8 bytes in \ooo, as
    // the programs show control bytes.
    const escaped = (s) => s.replace(unseen, (c) =>
        [...utf8.encode(c)].map((b) => '\\' + b.toString(8).padStart(3, '0')).join(''));

    function bytesOf(x, what) {
        if (typeof x === 'string') return utf8.encode(x);
        if (x instanceof Uint8Array) return x;
        throw new TypeError(what + ' must be a Uint8Array or a string');
    }

    // Memory in the module for a; 0 for nothing to pass.
    function place(a) {
        const p = m._tp_alloc(a.length) >>> 0;
        if (p === 0) throw new RangeError('out of memory: the engine could not hold ' + a.length + ' bytes');
        m.HEAPU8.set(a, p);
        return p;
    }

    function field(r, i, k) {
        const p = m._tp_ptr(r, i, k) >>> 0;
        return m.HEAPU8.subarray(p, p + (m._tp_len(r, i, k) >>> 0));
    }

    // Calls f on the module's copies of the inputs and reads every item of its result.
    function call(f, inputs, read) {
        const held = [];
        let r = 0;
        try {
            const args = [];
            for (const a of inputs) {
                // Bytes already in the module's memory stay the caller's to free.
                if (!(a instanceof Uint8Array)) {
                    args.push(a.where, a.length);
                    continue;
                }
                const p = place(a);
                held.push(p);
                args.push(p, a.length);
            }
            r = f(...args) >>> 0;
        } finally {
            for (const p of held) m._tp_release(p);
        }
        if (r === 0) throw new RangeError('out of memory');
        try {
            const e = m._tp_error(r) >>> 0;
            if (m.HEAPU8[e] !== 0) {
                let n = 0;
                while (m.HEAPU8[e + n] !== 0) ++n;
                throw new Error(text.decode(m.HEAPU8.subarray(e, e + n)));
            }
            const items = [];
            const count = m._tp_count(r) >>> 0;
            for (let i = 0; i < count; ++i) items.push(read(r, i));
            return items;
        } finally {
            m._tp_free(r);
        }
    }

    const name = (r, i) => safe(text.decode(field(r, i, 0)));
    const shown = (r, i) => escaped(text.decode(field(r, i, 1)));
    const state = (r, i) => text.decode(field(r, i, 2));
    const bytes = (r, i) => field(r, i, 3).slice();

    return {
        safe,
        encode(data, filename) {
            if (!(data instanceof Uint8Array)) throw new TypeError('the data must be a Uint8Array');
            if (typeof filename !== 'string') throw new TypeError('the name must be a string');
            return call(m._tp_encode, [data, utf8.encode(filename)], bytes)[0];
        },
        decode(t) {
            return call(m._tp_decode, [bytesOf(t, 'the text')], (r, i) => ({ name: name(r, i), bytes: bytes(r, i) }))[0];
        },
        scan(t) {
            return call(m._tp_scan, [bytesOf(t, 'the text')], (r, i) => ({
                name: name(r, i), state: state(r, i), line: m._tp_line(r, i), bytes: bytes(r, i),
            }));
        },
        // The streaming scanner, for the page: feed() takes bytes that reserve() gave and
        // returns what the scanner said since, with each piece of bytes as a Blob. finish()
        // ends one input, and a text cut short there may go on in the next; end() says no
        // input follows. A text begins in input `input` (counted from 0; -1: not known).
        scanner() {
            const s = m._tp_scanner_new() >>> 0;
            if (s === 0) throw new RangeError('out of memory');
            const events = (ok) => {
                const r = m._tp_scanner_events(s) >>> 0;
                const e = m._tp_error(r) >>> 0;
                if (!ok) throw new RangeError(text.decode(m.HEAPU8.subarray(e, m.HEAPU8.indexOf(0, e))));
                const out = [];
                const count = m._tp_count(r) >>> 0;
                for (let i = 0; i < count; ++i) {
                    const kind = ['text', 'begin', 'bytes', 'kept', 'dropped'][m._tp_kind(r, i)];
                    if (kind === 'begin') {
                        out.push({ kind, name: name(r, i), shown: shown(r, i), line: m._tp_line(r, i),
                            input: m._tp_input(r, i) });
                    } else if (kind === 'bytes') out.push({ kind, blob: new Blob([field(r, i, 3)]) });
                    else {
                        out.push({ kind, state: state(r, i), line: m._tp_line(r, i), size: m._tp_size(r, i),
                            input: m._tp_input(r, i) });
                    }
                }
                m._tp_scanner_clear(s);
                return out;
            };
            return {
                feed: (room, length) => events(m._tp_scanner_feed(s, room.where, length)),
                finish: () => events(m._tp_scanner_finish(s)),
                end: () => events(m._tp_scanner_end(s)),
                free: () => m._tp_scanner_free(s),
            };
        },
        // The streaming encoder: write() takes bytes that reserve() gave, take() hands the
        // text so far out as a Blob. Memory the engine cannot get ends in a RangeError.
        encoder(filename) {
            const n = utf8.encode(filename);
            const room = place(n);
            const s = m._tp_encoder_new(room, n.length) >>> 0;
            m._tp_release(room);
            const check = (ok) => { if (!ok) throw new RangeError('out of memory while encoding'); };
            check(s !== 0);
            return {
                write(r, length) { check(m._tp_encoder_write(s, r.where, length)); },
                finish() { check(m._tp_encoder_finish(s)); },
                take() {
                    const p = m._tp_pending(s) >>> 0;
                    const b = new Blob([m.HEAPU8.subarray(p, p + (m._tp_pending_len(s) >>> 0))]);
                    m._tp_pending_clear(s);
                    return b;
                },
                in: () => m._tp_encoder_in(s),
                out: () => m._tp_encoder_out(s),
                free() { m._tp_encoder_free(s); },
            };
        },
        // Room for n bytes in the module, for a caller that fills it in pieces: null when
        // the browser refuses it.
        reserve(n) {
            const p = m._tp_alloc(n) >>> 0;
            return p === 0 ? null : { where: p, length: n, view: () => m.HEAPU8.subarray(p, p + n) };
        },
        release(r) { m._tp_release(r.where); },
    };
}
