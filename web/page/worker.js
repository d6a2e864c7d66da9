// The page's worker: reads each file in slices into the engine's memory, runs it, and hands
// back Blobs, so that the page stays responsive and no result is held twice.
const engine = talpixModule().then(talpixBind);
const sliceSize = 8 << 20;

// The whole file in the engine's memory, read a slice at a time, with progress.
async function load(api, id, file) {
    const room = api.reserve(file.size);
    if (room === null)
        throw new Error('the browser refused the ' + file.size + ' bytes of memory this file needs');
    try {
        let done = 0;
        while (done < file.size) {
            const part = new Uint8Array(await file.slice(done, done + sliceSize).arrayBuffer());
            room.view().set(part, done);
            done += part.length;
            if (part.length === 0) throw new Error('it ended before its ' + file.size + ' bytes were read');
            postMessage({ id, type: 'progress', done, total: file.size });
        }
        return room;
    } catch (e) {
        api.release(room);
        throw e;
    }
}

// The text of a file of any size, a slice at a time: the engine holds one slice and the
// text of one, and the browser keeps the rest in Blobs.
async function encode(api, id, file) {
    const room = api.reserve(sliceSize);
    if (room === null) throw new Error('the browser refused the memory to encode in');
    let s = null;
    try {
        s = api.encoder(file.name);
        const parts = [];
        for (let done = 0; done < file.size;) {
            const part = new Uint8Array(await file.slice(done, done + sliceSize).arrayBuffer());
            if (part.length === 0) throw new Error('it ended before its ' + file.size + ' bytes were read');
            room.view().set(part);
            s.write(room, part.length);
            parts.push(s.take());
            done += part.length;
            postMessage({ id, type: 'progress', done, total: file.size });
        }
        s.finish();
        parts.push(s.take());
        postMessage({ id, type: 'encoded', in: s.in(), out: s.out(), blob: new Blob(parts, { type: 'text/plain' }) });
    } finally {
        if (s !== null) s.free();
        api.release(room);
    }
}

async function run({ id, op, file }) {
    const api = await engine;
    if (op === 'encode') return encode(api, id, file);
    const room = await load(api, id, file);
    postMessage({ id, type: 'working' });
    try {
        postMessage({ id, type: 'texts', texts: api.scanBlobs(room) });
    } finally {
        api.release(room);
    }
}

onmessage = async (e) => {
    try {
        await run(e.data);
    } catch (err) {
        postMessage({ id: e.data.id, type: 'error', message: err && err.message ? err.message : String(err) });
    }
};
