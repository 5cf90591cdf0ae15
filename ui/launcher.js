// A first page for the launcher window: it shows the launcher's version and what is installed.
// The full launcher page replaces it.
const show = (id, text) => { document.getElementById(id).textContent = text; };

window.elvarane.invoke('launcher_status').then((status) => {
  show('version', `Version ${status.launcher_version}`);
  show('state', status.version ? `Elvarane ${status.version} is installed in ${status.parent}.`
                               : `Elvarane will be installed in ${status.parent}.`);
}, (error) => show('state', error));
