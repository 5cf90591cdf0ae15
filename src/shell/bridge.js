// The page's way to the native side, injected before any script of the page runs.
// window.elvarane.invoke(command, args) answers a Promise; window.elvarane.listen(event, callback)
// answers a Promise of a function that stops listening.
(() => {
  const channel = window.webkit.messageHandlers.elvarane;
  const pending = new Map();
  const listeners = new Map();
  const early = new Map(); // events that arrived before anyone listened for them
  let next = 1;

  const post = (message) => channel.postMessage(JSON.stringify(message));

  const internals = {
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(value);
    },
    emit(event, payload) {
      const callbacks = listeners.get(event);
      if (!callbacks || callbacks.size === 0) {
        if (!early.has(event)) early.set(event, []);
        early.get(event).push(payload);
        return;
      }
      for (const callback of [...callbacks]) callback({ event, payload });
    },
  };

  const api = Object.freeze({
    invoke(command, args = {}) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        try {
          post({ kind: 'invoke', id, command, args });
        } catch (error) {
          // Arguments that JSON cannot carry never reach the native side; the call still settles.
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      const waiting = early.get(event) || [];
      early.delete(event);
      for (const payload of waiting) callback({ event, payload });
      return Promise.resolve(() => listeners.get(event).delete(callback));
    },
  });

  Object.defineProperty(window, '__elvarane_internals', { value: Object.freeze(internals) });
  Object.defineProperty(window, 'elvarane', { value: api });
  post({ kind: 'ready' });
})();
