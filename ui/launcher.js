// A first page for the launcher window: it shows the launcher's version and what is installed,
// and lets the launcher update itself, as the full launcher page will. The full page replaces it.
const show = (id, text) => { document.getElementById(id).textContent = text; };

window.elvarane.listen('download-progress', ({ payload }) => {
  if (payload.label.includes('launcher')) show('state', payload.label + '…');
});

window.elvarane.invoke('launcher_status').then((status) => {
  show('version', `Version ${status.launcher_version}`);
  show('state', status.version ? `Elvarane ${status.version} is installed in ${status.parent}.`
                               : `Elvarane will be installed in ${status.parent}.`);
  return window.elvarane.invoke('install_launcher_update');
}).catch((error) => show('state', error));
