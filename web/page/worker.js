// The page's worker: reads files in slices into the engine's memory, runs them, and hands
// back Blobs, so that the page stays responsive and no result is held twice.
// A browser without WebAssembly SIMD (older than Chrome 91, Firefox 89, Safari 16.4) cannot
// compile the engine; every job then says so.
const engine = talpixModule().then((m) => talpixBind(m, { blobs: true, where: 'page' }), (e) => {
    throw new Error('this browser cannot run the engine, which needs WebAssembly with SIMD (' + e.message + ')');
});
const sliceSize = 32 << 20;

// The slices of a file in order, each read while the one before is worked on.
async function* slices(file) {
    const read = (at) => (at < file.size ? file.slice(at, at + sliceSize).arrayBuffer() : null);
    let done = 0;
    let next = read(0);
    while (next !== null) {
        const part = new Uint8Array(await next);
        if (part.length === 0) throw new Error('it ended before its ' + file.size + ' bytes were read');
        done += part.length;
        next = read(done);
        yield { part, done };
    }
}

// The texts in files of any size, one after the other through one scanner, as talpixscan
// reads them: a text cut short at the end of one file may go on at the start of the next,
// and the parts of a posting join in any order. The engine holds one slice and what it
// makes of it, and each text's bytes wait in Blobs until the scanner keeps or drops it.
async function decode(api, id, files) {
    const room = api.reserve(sliceSize);
    let s = null;
    try {
        s = api.scanner();
        let open = null;
        let found = 0;
        const tell = (events) => {
            for (const e of events) {
                if (e.kind === 'begin') open = { ...e, parts: [] };
                else if (e.kind === 'bytes') open.parts.push(e.piece);
                else if (e.kind === 'kept') {
                    ++found;
                    postMessage({ id, type: 'text', text: { name: open.name, shown: open.shown, line: open.line,
                        input: e.input, state: e.state, size: e.size,
                        blob: new Blob(open.parts, { type: 'application/octet-stream' }) } });
                    open = null;
                } else open = null;
            }
        };
        const total = files.reduce((n, f) => n + f.size, 0);
        let before = 0;
        for (const [k, file] of files.entries()) {
            try {
                for await (const { part, done } of slices(file)) {
                    room.view().set(part);
                    tell(s.feed(room, part.length));
                    postMessage({ id, type: 'progress', done: before + done, total, file: k });
                }
                tell(s.finish());
            } catch (e) {
                // Which file it was: the page names it.
                throw Object.assign(e instanceof Error ? e : new Error(String(e)), { file: k });
            }
            before += file.size;
        }
        tell(s.end());
        postMessage({ id, type: 'texts', found });
    } finally {
        if (s !== null) s.free();
        api.release(room);
    }
}

// The text of a file of any size, a slice at a time: the engine holds one slice and the
// text of one, and the browser keeps the rest in Blobs.
async function encode(api, id, file) {
    const room = api.reserve(sliceSize);
    let s = null;
    try {
        s = api.encoder(file.name);
        const parts = [];
        for await (const { part, done } of slices(file)) {
            room.view().set(part);
            const p = s.write(room, part.length);
            if (p !== null) parts.push(p);
            postMessage({ id, type: 'progress', done, total: file.size, file: 0 });
        }
        const p = s.finish();
        if (p !== null) parts.push(p);
        // Saved as talpix names its output: the file's name upper-cased, .TXT added.
        const name = api.safe(file.name.replace(/[a-z]/g, (c) => c.toUpperCase()) + '.TXT');
        postMessage({ id, type: 'encoded', name, in: s.in(), out: s.out(), blob: new Blob(parts, { type: 'text/plain' }) });
    } finally {
        if (s !== null) s.free();
        api.release(room);
    }
}

async function run({ id, op, files }) {
    const api = await engine;
    return op === 'encode' ? encode(api, id, files[0]) : decode(api, id, files);
}

onmessage = async (e) => {
    try {
        await run(e.data);
    } catch (err) {
        postMessage({ id: e.data.id, type: 'error', message: err && err.message ? err.message : String(err),
            file: err && Number.isInteger(err.file) ? err.file : -1 });
    }
};
