// The page's worker: reads files in slices into the engine's memory, runs them, and hands
// back Blobs, so that the page stays responsive and no result is held twice.
// A browser without WebAssembly SIMD (older than Chrome 91, Firefox 89, Safari 16.4) cannot
// compile the engine; every job then says so.
const engine = talpixModule().then((m) => talpixBind(m, { blobs: true, where: 'page' }), (e) => {
    throw new Error('this browser cannot run the engine, which needs WebAssembly with SIMD (' + e.message + ')');
});
engine.then(() => postMessage({ type: 'engine', state: 'ready' }), () => postMessage({ type: 'engine', state: 'failed' }));
// Slices of 16 MiB, eight read at once: the browser reads a file several times faster when
// more than one read waits, and faster again with more bytes asked for at once (512 MiB
// in half the time of slices of 8 MiB four at once). A worker of their own reads them, so
// that reading goes on while the engine works: a read's bytes come in on the thread that
// asked for them, and this one is busy in the engine. Each slice's buffer is handed over,
// not copied, and the reader reads on only as slices are taken, so that at most eight wait.
// The first slices are small, each twice the one before, so that the engine starts on a
// file before 16 MiB of it are read.
const sliceSize = 16 << 20;
const firstSlice = 1 << 20;
const ahead = 8;
// The engine takes a slice a MiB at a time: its input and output then stay in the
// processor's cache, which at 8 MiB they do not (a scan took a quarter less time).
const engineSize = 1 << 20;
const readerSource = '(' + function () {
    let file = null;
    let size = 0;
    let most = 0;
    let asked = 0;
    let room = 0;
    let sent = Promise.resolve();
    onmessage = ({ data }) => {
        if (data.file) ({ file, first: size, most, ahead: room } = data);
        else ++room;
        for (; room > 0 && asked < file.size; --room, asked += size, size = Math.min(2 * size, most)) {
            const bytes = file.slice(asked, asked + size).arrayBuffer();
            bytes.catch(() => {}); // a read after one that failed: nobody waits on it
            // In order: the slice before is sent first.
            sent = sent.then(() => bytes).then((b) => postMessage(b, [b]));
        }
        sent = sent.catch((e) => {
            postMessage({ error: e && e.message ? e.message : String(e) });
            return new Promise(() => {}); // nothing after a failed read
        });
    };
} + ')()';
let readerUrl = null;

// Blobs made on a worker of their own: making one copies its bytes, which takes as long
// as the engine's work on them, and here it would hold the engine up. put(buffer, n) hands
// the buffer over and gives the promise of { blob, buffer }: the Blob of its first n bytes
// and the buffer handed back, to be filled again (fresh memory costs as much as a copy).
// They come in order.
const makerSource = '(' + function () {
    onmessage = ({ data: { buffer, n } }) => postMessage({ blob: new Blob([new Uint8Array(buffer, 0, n)]), buffer }, [buffer]);
} + ')()';
let maker = null;
function blobMaker(api) {
    if (maker !== null) return maker;
    const w = new Worker(URL.createObjectURL(new Blob([makerSource], { type: 'text/javascript' })));
    const waiting = [];
    w.onmessage = ({ data }) => waiting.shift().ok(data);
    w.onerror = (e) => {
        e.preventDefault();
        for (const p of waiting.splice(0)) p.no(api.refused());
    };
    maker = {
        put(buffer, n) {
            const p = new Promise((ok, no) => waiting.push({ ok, no }));
            p.catch(() => {}); // seen where the Blobs are gathered
            w.postMessage({ buffer, n }, [buffer]);
            return p;
        },
    };
    return maker;
}

// The slices of a file in order, at most waiting of them read ahead.
async function* slices(file, waiting = ahead) {
    if (file.size === 0) return;
    readerUrl ||= URL.createObjectURL(new Blob([readerSource], { type: 'text/javascript' }));
    const reader = new Worker(readerUrl);
    const come = [];
    let wake = null;
    const arrived = (m) => {
        come.push(m);
        if (wake !== null) wake();
    };
    reader.onmessage = ({ data }) => arrived(data);
    reader.onerror = (e) => {
        e.preventDefault();
        arrived({ error: 'the page could not read it (' + (e.message || 'its reader stopped') + ')' });
    };
    reader.postMessage({ file, first: firstSlice, most: sliceSize, ahead: waiting });
    try {
        for (let done = 0, size = firstSlice; done < file.size; size = Math.min(2 * size, sliceSize)) {
            while (come.length === 0) await new Promise((ok) => { wake = ok; });
            wake = null;
            const m = come.shift();
            if (!(m instanceof ArrayBuffer)) throw new Error(m.error);
            const n = Math.min(size, file.size - done);
            if (m.byteLength !== n) throw new Error('it ended before its ' + file.size + ' bytes were read');
            done += n;
            reader.postMessage(0);
            yield { parts: [new Uint8Array(m)], done };
        }
    } finally {
        reader.terminate();
    }
}

// The bytes of file from start to end, a stream undone by a DecompressionStream of format
// where one is named, in pieces of a MiB or so, each with how far into the file it is: the
// stream's own small pieces as they came, for the engine's room to take in one copy.
// A compressed stream that breaks off (cut short, or damaged) gives what it held up to
// there, then { broken: why }, as talpixscan reads it; a file that cannot be read throws.
async function* streamed(file, start, end, format) {
    let read = 0;
    let s = file.slice(start, end).stream().pipeThrough(new TransformStream({
        transform(c, to) { read += c.length; to.enqueue(c); },
    }));
    if (format) s = s.pipeThrough(new DecompressionStream(format));
    const reader = s.getReader();
    let held = [];
    let size = 0;
    const gathered = () => {
        const parts = held;
        held = [];
        size = 0;
        return { parts, done: start + read };
    };
    for (;;) {
        let got;
        try {
            got = await reader.read();
        } catch (e) {
            // The browser's decompression fails with a TypeError; reading the file, otherwise.
            if (!format || !(e instanceof TypeError)) throw e;
            if (size > 0) yield gathered();
            yield { broken: String(e.message || e).replace(/\.$/, '') };
            return;
        }
        const { value, done } = got;
        if (done) break;
        held.push(value);
        size += value.length;
        if (size >= engineSize) yield gathered();
    }
    if (size > 0) yield gathered();
}

// A zip's members that hold bytes, in its directory's order: where each one's data is and
// how it is compressed. Null where the file has no directory this reads (zip64 among them).
async function zipMembers(file) {
    const tailSize = Math.min(file.size, 22 + 65535);
    const tail = new DataView(await file.slice(file.size - tailSize).arrayBuffer());
    let end = -1;
    for (let i = tail.byteLength - 22; i >= 0 && end < 0; --i) if (tail.getUint32(i, true) === 0x06054b50) end = i;
    if (end < 0) return null;
    const count = tail.getUint16(end + 10, true);
    const dirSize = tail.getUint32(end + 12, true);
    const dirAt = tail.getUint32(end + 16, true);
    if (dirAt === 0xffffffff || dirAt + dirSize > file.size) return null;
    const dir = new DataView(await file.slice(dirAt, dirAt + dirSize).arrayBuffer());
    const members = [];
    for (let p = 0, k = 0; k < count && p + 46 <= dir.byteLength && dir.getUint32(p, true) === 0x02014b50; ++k) {
        const flags = dir.getUint16(p + 8, true);
        const method = dir.getUint16(p + 10, true);
        const size = dir.getUint32(p + 20, true);
        const nameLength = dir.getUint16(p + 28, true);
        const at = dir.getUint32(p + 42, true);
        const name = new TextDecoder(flags & 0x800 ? 'utf-8' : 'latin1')
            .decode(new Uint8Array(dir.buffer, p + 46, nameLength));
        p += 46 + nameLength + dir.getUint16(p + 30, true) + dir.getUint16(p + 32, true);
        if (!name.endsWith('/')) members.push({ name, flags, method, size, at });
    }
    return members;
}

// What a file holds for the scanner, input by input, as talpixscan opens it: a gzip file its
// one stream, a zip each member in turn (stored or deflated; others are named and passed
// over), anything else the file itself.
async function* inputsOf(file) {
    const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    const zip = head[0] === 0x50 && head[1] === 0x4b && head[2] === 3 && head[3] === 4;
    const members = zip ? await zipMembers(file) : null;
    if (head[0] === 0x1f && head[1] === 0x8b) {
        yield { member: '', chunks: streamed(file, 0, file.size, 'gzip') };
    } else if (members !== null) {
        for (const m of members) {
            if (m.flags & 1 || (m.method !== 0 && m.method !== 8)) {
                yield { member: m.name, passed: m.flags & 1 ? 'encrypted' : 'compressed by method ' + m.method };
                continue;
            }
            const local = new DataView(await file.slice(m.at, m.at + 30).arrayBuffer());
            const start = m.at + 30 + local.getUint16(26, true) + local.getUint16(28, true);
            yield { member: m.name, chunks: streamed(file, start, start + m.size, m.method === 8 ? 'deflate-raw' : null) };
        }
    } else {
        const kind = await archiveKind(file);
        if (kind !== null) yield { member: '', passed: 'a ' + kind + ' file, read as it is: the page opens .gz and .zip only; unpack it first, or give it to talpixscan' };
        // The scanner reads several times slower than the browser: more slices read ahead
        // would only hold memory.
        yield { member: '', chunks: slices(file, 2) };
    }
}

// What an archive or a compressed file the page does not open is, by its first bytes.
async function archiveKind(file) {
    const b = new Uint8Array(await file.slice(0, 262).arrayBuffer());
    const at = (k, ...sig) => sig.every((x, i) => b[k + i] === (typeof x === 'string' ? x.charCodeAt(0) : x));
    const kinds = [
        ['compress', 0, 0x1f, 0x9d], ['bzip2', 0, 'B', 'Z', 'h'], ['xz', 0, 0xfd, '7', 'z', 'X', 'Z', 0],
        ['zstd', 0, 0x28, 0xb5, 0x2f, 0xfd], ['7z', 0, '7', 'z', 0xbc, 0xaf, 0x27, 0x1c],
        ['rar', 0, 'R', 'a', 'r', '!', 0x1a, 0x07], ['cab', 0, 'M', 'S', 'C', 'F'], ['lha', 2, '-', 'l', 'h'],
        ['tar', 257, 'u', 's', 't', 'a', 'r'],
    ];
    const k = kinds.find(([, where, ...sig]) => at(where, ...sig));
    return k === undefined ? null : k[0];
}

// A text's bytes as Blobs of 32 MiB, gathered in one buffer: the browser makes a Blob of
// 32 MiB in half the time of four of 8 MiB, and each full buffer is handed to the maker,
// which hands it back to be filled again. take() gives the promise of them as one Blob and
// starts anew; drop() forgets them. settle() waits until at most four buffers wait to be
// made.
function gatherer(make) {
    const size = 32 << 20;
    const spare = [];
    let buf = null;
    let n = 0;
    let parts = [];
    const making = [];
    const hand = () => {
        const p = make.put(buf.buffer, n).then(({ blob, buffer }) => {
            spare.push(buffer);
            return blob;
        });
        p.catch(() => {}); // seen where the Blobs are gathered
        parts.push(p);
        making.push(p);
        buf = null;
        n = 0;
    };
    return {
        put(v) {
            for (let at = 0; at < v.length;) {
                buf ||= spare.length > 0 ? new Uint8Array(spare.pop()) : new Uint8Array(size);
                const k = Math.min(v.length - at, size - n);
                buf.set(v.subarray(at, at + k), n);
                n += k;
                at += k;
                if (n === size) hand();
            }
        },
        take(type) {
            // A short end is made here, and its buffer kept for the next text: most texts
            // are small. A long one goes to the maker, where it does not hold the engine up.
            if (n >= 1 << 20) hand();
            else if (n > 0) {
                parts.push(new Blob([buf.subarray(0, n)]));
                n = 0;
            }
            const b = Promise.all(parts).then((ps) => new Blob(ps, { type }));
            parts = [];
            return b;
        },
        drop() {
            parts = [];
            n = 0;
        },
        async settle() {
            while (making.length > 4) await making.shift();
        },
    };
}

// Runs f(n) over the bytes of views in turn, each n of them copied into room, which takes
// at most engineSize.
function through(room, views, f) {
    const most = Math.min(room.length, engineSize);
    let n = 0;
    for (const v of views) {
        for (let at = 0; at < v.length;) {
            const k = Math.min(v.length - at, most - n);
            room.view().set(v.subarray(at, at + k), n);
            n += k;
            at += k;
            if (n === most) {
                f(n);
                n = 0;
            }
        }
    }
    if (n > 0) f(n);
}

// Of a job's damaged texts the first 1,000 are listed and the rest counted: mail of parts
// that never come gives hundreds of thousands, which no one saves one by one and the page
// would hold them all. A text that is not damaged is always listed.
const listed = 1000;

// The texts in files of any size, one after the other through one scanner, as talpixscan
// reads them: a text cut short at the end of one file may go on at the start of the next,
// and the parts of a posting join in any order. The engine holds one slice and what it
// makes of it, and each text's bytes wait in Blobs until the scanner keeps or drops it.
async function decode(api, id, files) {
    const room = api.reserve(engineSize);
    let s = null;
    try {
        let open = null;
        let found = 0;
        // For each of the scanner's inputs, the file and the member of it; and the one being read.
        const inputs = [];
        let reading = null;
        const bytes = gatherer(blobMaker(api));
        // The texts posted in order, each when its Blob is made.
        let posted = Promise.resolve();
        let damaged = 0;
        const tell = (e) => {
            if (e.kind === 'begin') open = e;
            else if (e.kind === 'bytes') bytes.put(e.view);
            else if (e.kind === 'kept') {
                ++found;
                if (e.damaged && ++damaged > listed) {
                    bytes.drop();
                    open = null;
                    return;
                }
                const where = e.input < inputs.length ? inputs[e.input] : reading;
                const text = { name: open.name, shown: open.shown, line: open.line,
                    input: e.input >= 0 ? where.file : -1, member: e.input >= 0 ? where.member : '',
                    state: e.state, notes: e.notes, damages: e.damages, size: e.size };
                const blob = bytes.take('application/octet-stream');
                posted = Promise.all([posted, blob]).then(([, b]) => postMessage({ id, type: 'text', text: { ...text, blob: b } }));
                posted.catch(() => {}); // seen when the job ends
                open = null;
            } else {
                bytes.drop();
                open = null;
            }
        };
        s = api.scanner(tell);
        const total = files.reduce((n, f) => n + f.size, 0);
        let before = 0;
        for (const [k, file] of files.entries()) {
            try {
                for await (const { member, chunks, passed } of inputsOf(file)) {
                    if (passed) {
                        postMessage({ id, type: 'passed', file: k, member, why: passed });
                        continue;
                    }
                    reading = { file: k, member };
                    for await (const { parts, done, broken } of chunks) {
                        if (broken) {
                            postMessage({ id, type: 'damaged', file: k, member, why: broken });
                            continue;
                        }
                        through(room, parts, (n) => s.feed(room, n));
                        await bytes.settle();
                        postMessage({ id, type: 'progress', done: before + done, total, file: k });
                    }
                    inputs.push(reading);
                    s.finish();
                }
            } catch (e) {
                // The texts found before it first; which file it was: the page names it.
                await posted.catch(() => {});
                throw Object.assign(e instanceof Error ? e : new Error(String(e)), { file: k });
            }
            before += file.size;
        }
        s.end();
        await posted;
        postMessage({ id, type: 'texts', found, unlisted: Math.max(damaged - listed, 0) });
    } finally {
        if (s !== null) s.free();
        api.release(room);
    }
}

// The text of a file of any size, a slice at a time: the engine holds one slice and the
// text of one, and the browser keeps the rest in Blobs.
async function encode(api, id, file) {
    const room = api.reserve(engineSize);
    let s = null;
    try {
        s = api.encoder(file.name);
        // The text's Blobs to come; at most four wait to be made, 128 MiB, so that a fast
        // engine does not outrun the maker with all of a large text in memory.
        const text = gatherer(blobMaker(api));
        const into = (v) => text.put(v);
        for await (const { parts, done } of slices(file)) {
            through(room, parts, (n) => s.write(room, n, into));
            await text.settle();
            postMessage({ id, type: 'progress', done, total: file.size, file: 0 });
        }
        s.finish(into);
        // Saved as talpix names its output: the file's name upper-cased, .TXT added.
        const name = api.safe(file.name.replace(/[a-z]/g, (c) => c.toUpperCase()) + '.TXT');
        postMessage({ id, type: 'encoded', name, in: s.in(), out: s.out(), blob: await text.take('text/plain') });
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
