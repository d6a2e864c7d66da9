// The engines over an instantiated engine module, for the page's worker and the package:
// bytes go in through room the module holds, a slice at a time, and what the engine made
// of a slice comes out as one piece (a Blob for the page, a Uint8Array for the package).
// how: { blobs, where }, where 'page' or 'node' or 'browser', for the words of an error.
function talpixBind(m, how) {
    const utf8 = new TextEncoder();
    // A BOM that begins a name is part of it, and shown.
    const text = new TextDecoder('utf-8', { ignoreBOM: true });
    const outOfMemory = {
        page: 'out of memory: the browser gave this page too little for this file',
        browser: 'out of memory: the browser gave the engine too little memory',
        node: 'out of memory: the engine could not grow its WebAssembly memory (at most 4 GiB)',
    }[how.where];
    const refused = () => new RangeError(outOfMemory);
    // The library's statuses: 1 memory ran out, 4 a callback stopped the call (here only
    // for memory); any other in the library's words.
    const failed = (status) => (status === 1 || status === 4 ? refused() : new Error(string(m._talpix_strerror(status) >>> 0)));

    // Characters that change how a name reads without being seen: controls, bidi and other
    // format characters (zero-width ones, joiners, the BOM), line and paragraph separators.
    const unseen = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
    // A name as a file may take it: each unseen character as '_', as control bytes are.
    const safe = (s) => s.replace(unseen, '_');
    // A name as the page shows it: each unseen character as its UTF-8 bytes in \ooo, as
    // the programs show control bytes.
    const escaped = (s) => s.replace(unseen, (c) =>
        [...utf8.encode(c)].map((b) => '\\' + b.toString(8).padStart(3, '0')).join(''));

    const string = (p) => text.decode(m.HEAPU8.subarray(p, m.HEAPU8.indexOf(0, p)));
    // The engine's output of one call, copied out of the module once.
    const piece = (v) => (how.blobs ? new Blob([v]) : v.slice());

    // What a streaming engine made since it was last asked, or null for nothing; with into,
    // handed to it as a view of the module's memory, valid until the next call.
    function pending(s, into) {
        const n = m._tp_pending_len(s) >>> 0;
        if (n === 0) return null;
        const p = m._tp_pending(s) >>> 0;
        const v = m.HEAPU8.subarray(p, p + n);
        const out = into ? into(v) : piece(v);
        m._tp_pending_clear(s);
        return into ? null : out;
    }

    function field(r, i, k) {
        const p = m._tp_ptr(r, i, k) >>> 0;
        return m.HEAPU8.subarray(p, p + (m._tp_len(r, i, k) >>> 0));
    }
    const name = (r, i) => safe(text.decode(field(r, i, 0)));
    const shown = (r, i) => escaped(text.decode(field(r, i, 1)));
    const state = (r, i) => text.decode(field(r, i, 2));

    // What a note is about, in the library's order: repairs, then damage.
    const noteKinds = ['name_lowercased', 'lf_line_ends', 'cr_line_ends', 'crcrlf_line_ends', 'lfcr_line_ends', 'no_final_line_end',
        'trailing_blanks', 'eof_mark', 'prefix', 'rewrapped', 'split_lines', 'flowed_blanks', 'pieces', 'page_breaks', 'recoded',
        'stray_characters', 'invalid_token', 'cut_inside_token', 'no_end_token', 'token_cut_short', 'short_line',
        'no_name_line', 'part_missing', 'part_twice', 'not_encoder_lines', 'unwritten_token', 'piece_between',
        'lines_between', 'pieces_unordered', 'last_or_name',
        'maybe_cut_short', 'tilde_line'];
    // The repairs and damage of a text's end, item i of result r: { what, damage, line,
    // other, detail, words }, words as its state line says it.
    const notes = (r, i) => Array.from({ length: m._tp_nnotes(r, i) >>> 0 }, (_, j) => {
        const str = (k) => {
            const p = m._tp_note_ptr(r, i, j, k) >>> 0;
            return text.decode(m.HEAPU8.subarray(p, p + (m._tp_note_len(r, i, j, k) >>> 0)));
        };
        return { what: noteKinds[m._tp_note(r, i, j, 0)], damage: m._tp_note(r, i, j, 1) !== 0,
            line: m._tp_note(r, i, j, 2), other: m._tp_note(r, i, j, 3), detail: str(0), words: str(1) };
    });

    // The decoder's damage, as the scanner's notes name it.
    const damage = [['stray_characters', 'characters outside the alphabet'], ['token_cut_short', 'a token cut short'],
        ['no_end_token', 'no end-of-input token'], ['short_line', 'a line cut short']];

    return {
        safe,
        refused,
        // Room for n bytes in the module, for a caller that fills it in pieces.
        reserve(n) {
            const p = m._tp_alloc(n) >>> 0;
            if (p === 0) throw refused();
            return { where: p, length: n, view: () => m.HEAPU8.subarray(p, p + n) };
        },
        release(r) { m._tp_release(r.where); },
        // Calls f(n) for each slice of bytes, copied into room.
        slices(room, bytes, f) {
            for (let at = 0; at < bytes.length; at += room.length) {
                const n = Math.min(room.length, bytes.length - at);
                room.view().set(bytes.subarray(at, at + n));
                f(n);
            }
        },
        // The streaming scanner: feed() takes bytes in room and returns what the scanner
        // said since. finish() ends one input, and a text cut short there may go on in the
        // next; end() says no input follows. A text begins in input `input` (counted from
        // 0; -1: not known). With each, every event goes to it in turn instead, a text's
        // bytes as a view of the module's memory (valid during the call).
        scanner(each) {
            const s = m._tp_scanner_new() >>> 0;
            if (s === 0) throw refused();
            const events = (status) => {
                const r = m._tp_scanner_events(s) >>> 0;
                if (status !== 0) {
                    m._tp_scanner_clear(s);
                    throw failed(status);
                }
                const out = [];
                const count = m._tp_count(r) >>> 0;
                for (let i = 0; i < count; ++i) {
                    const kind = ['text', 'begin', 'bytes', 'kept', 'dropped'][m._tp_kind(r, i)];
                    if (kind === 'begin') {
                        out.push({ kind, name: name(r, i), shown: shown(r, i), line: m._tp_line(r, i),
                            input: m._tp_input(r, i) });
                    } else if (kind === 'bytes') {
                        out.push(each ? { kind, view: field(r, i, 3) } : { kind, piece: piece(field(r, i, 3)) });
                    }
                    else {
                        const st = state(r, i);
                        out.push({ kind, state: st, damaged: st.startsWith('damaged'), line: m._tp_line(r, i),
                            size: m._tp_size(r, i), input: m._tp_input(r, i), notes: notes(r, i), damages: m._tp_damages(r, i) });
                    }
                }
                if (each) out.forEach(each);
                m._tp_scanner_clear(s);
                return each ? [] : out;
            };
            return {
                feed: (room, length) => events(m._tp_scanner_feed(s, room.where, length)),
                finish: () => events(m._tp_scanner_finish(s)),
                end: () => events(m._tp_scanner_end(s)),
                free: () => m._tp_scanner_free(s),
            };
        },
        // The streaming encoder: write() takes bytes in room; it and finish() return the
        // text they made (null for none), or hand it to into (see pending).
        encoder(filename) {
            const n = utf8.encode(filename);
            const room = this.reserve(Math.max(n.length, 1));
            room.view().set(n);
            const s = m._tp_encoder_new(room.where, n.length) >>> 0;
            this.release(room);
            if (s === 0) throw refused();
            const check = (status) => { if (status !== 0) throw failed(status); };
            return {
                write(r, length, into) { check(m._tp_encoder_write(s, r.where, length)); return pending(s, into); },
                finish(into) { check(m._tp_encoder_finish(s)); return pending(s, into); },
                in: () => m._tp_encoder_in(s),
                out: () => m._tp_encoder_out(s),
                free() { m._tp_encoder_free(s); },
            };
        },
        // The streaming decoder of one text, its name line first: write() and finish()
        // return the bytes they made (null for none), or hand them to into. name() is null until the name line
        // has ended; state() is known once finished.
        decoder() {
            const s = m._tp_decoder_new() >>> 0;
            if (s === 0) throw refused();
            const check = (status) => { if (status !== 0) throw failed(status); };
            return {
                write(r, length, into) { check(m._tp_decoder_write(s, r.where, length)); return pending(s, into); },
                finish(into) { check(m._tp_decoder_finish(s)); return pending(s, into); },
                name() {
                    const p = m._tp_decoder_name(s) >>> 0;
                    return p === 0 ? null : safe(string(p));
                },
                // In the scanner's words: "intact", or "damaged: " and the first line each
                // kind of damage was seen on (the name line is line 1).
                state() {
                    const met = this.notes();
                    return met.length === 0 ? 'intact' : 'damaged: ' + met.map((n) => 'line ' + n.line + ': ' + n.words).join('; ');
                },
                // The same as data, in the scanner's notes' shape, in the order of their lines.
                notes() {
                    return damage.map(([what, words], k) => ({ what, damage: true, line: m._tp_decoder_met(s, k), other: 0, detail: '', words }))
                        .filter((n) => n.line > 0).sort((a, b) => a.line - b.line);
                },
                free() { m._tp_decoder_free(s); },
            };
        },
    };
}
