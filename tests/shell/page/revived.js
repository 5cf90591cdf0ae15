// Loaded by the web content process test: every time the page loads, it says in the console that
// its calls were answered and its events arrived. The driver loses its session when the process
// ends, so the console is where the test sees the page loaded again.
const received = [];
window.elvarane.listen('download-progress', (event) => received.push(event.payload));
Promise.all([window.elvarane.invoke('launcher_status'), window.elvarane.invoke('emit_test_events', { count: 2 })])
  .then(([status]) => new Promise((resolve) => setTimeout(() => resolve(status), 300)))
  .then((status) => console.log(`page answered: ${status.launcher_version}, ${received.length} events`));
