// The page: log in, browse the tree, look at details, draw trends.
import 'uplot/dist/uPlot.min.css';
import './style.css';

import {showDetails} from './details.js';
import {el} from './dom.js';
import {decodeIcon} from './icons.js';
import {PortalError, rows} from './rpc.js';
import * as session from './session.js';
import {Tree} from './tree.js';
import {Trend} from './trend.js';

const $ = (id) => document.getElementById(id);

// Icon pictures by ID, decoded once per login into 16×16 bitmaps; each tree
// line draws a copy on its own canvas (no image addresses needed).
let pictures = new Map();

function iconNode(iconId) {
  const picture = pictures.get(iconId);
  const canvas = el('canvas', {class: 'icon', width: 16, height: 16});
  if (picture) canvas.getContext('2d').drawImage(picture, 0, 0, 16, 16);
  return canvas;
}

async function loadIcons() {
  pictures = new Map();
  for (const row of rows(await session.icons())) {
    const image = decodeIcon(row.Normal, 16);
    if (!image) continue;
    const canvas = el('canvas', {width: image.width, height: image.height});
    canvas.getContext('2d').putImageData(
        new ImageData(image.rgba, image.width, image.height), 0, 0);
    pictures.set(row.ID, canvas);
  }
}

function errorText(error) {
  if (error instanceof PortalError) return `${error.message} (${error.source}, ${error.number})`;
  return error.message || String(error);
}

function showError(error) {
  const box = $('details');
  box.prepend(el('p', {class: 'error', role: 'alert'}, errorText(error)));
}

const trend = new Trend(
    {
      list: $('series'),
      hint: $('series-hint'),
      form: $('trend-form'),
      range: $('range'),
      from: $('from'),
      to: $('to'),
      interval: $('interval'),
      aggregate: $('aggregate'),
      message: $('trend-message'),
      chart: $('chart'),
      live: $('live'),
    },
    {error: showError});

const tree = new Tree($('tree'), {
  icon: iconNode,
  error: showError,
  select: (node) =>
      showDetails($('details'), node, {error: showError, trend: (n, on) => trend.set(n, on)}),
  trend: (node, on) => trend.set(node, on),
});

$('search').addEventListener('input', (event) => tree.setFilter(event.target.value));

function showPortal(on) {
  $('login-view').hidden = on;
  $('portal-view').hidden = !on;
  $('logout').hidden = !on;
  $('who').textContent = on ? session.userName() : '';
}

$('login').addEventListener('submit', async (event) => {
  event.preventDefault();
  const message = $('login-message');
  const password = $('password');
  message.textContent = 'Logging in…';
  try {
    const ok =
        await session.logIn($('database').value.trim(), $('user').value.trim(), password.value);
    password.value = '';
    if (!ok) {
      message.textContent = 'Login refused: wrong user name or password.';
      return;
    }
    message.textContent = '';
    showPortal(true);
    await loadIcons();
    await tree.load();
  } catch (error) {
    password.value = '';
    message.textContent = errorText(error);
  }
});

$('logout').addEventListener('click', () => {
  session.logOut();
  trend.reset();
  $('tree').replaceChildren();
  $('details').replaceChildren(
      el('p', {class: 'hint'}, 'Pick an item or an attribute in the tree.'));
  $('search').value = '';
  pictures = new Map();
  showPortal(false);
});

// The database names need no login; the field stays free text when the
// list cannot be had.
session.registeredServers()
    .then((names) => {
      $('databases').replaceChildren(...names.map((name) => el('option', {value: name})));
      if (names.length === 1 && !$('database').value) $('database').value = names[0];
    })
    .catch(() => {});
