// Safari 14.0 lays out flex items without `gap` (grids have it; flex boxes got it in 14.1). There
// the class "no-flex-gap" on the root has the style sheets space those items by margins instead.
const probe = document.createElement('div');
probe.style.cssText = 'display: flex; flex-direction: column; gap: 1px; position: absolute; visibility: hidden';
probe.append(document.createElement('div'), document.createElement('div'));
document.body.append(probe);
if (probe.scrollHeight !== 1) document.documentElement.classList.add('no-flex-gap');
probe.remove();
