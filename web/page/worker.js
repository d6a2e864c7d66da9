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

async function run({ id, op, file }) {
    const api = await engine;
    const room = await load(api, id, file);
    postMessage({ id, type: 'working' });
    try {
        if (op === 'decode') {
            postMessage({ id, type: 'texts', texts: api.scanBlobs(room) });
        } else {
            const r = api.encodeBlob(room, file.name);
            postMessage({ id, type: 'encoded', size: r.size, nameline: r.nameline, blob: r.blob });
        }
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
