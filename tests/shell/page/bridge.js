// Loaded by the bridge test page; records what the end-to-end tests read back.
window.received = [];
window.elvarane.listen('download-progress', (event) => window.received.push(event.payload));
