// The item tree, loaded level by level with GetItem as items are opened;
// attributes come with their item, parameters and properties with them.
import {clear, el} from './dom.js';
import {kFormatTimeSeries} from './names.js';
import {rows} from './rpc.js';
import {getItem} from './session.js';

const byOwner = (list, key, id) => list.filter((row) => row[key] === id);

export class Tree {
  // host: the <ul>; hooks: select(node), trend(node, on), icon(iconId) → Node
  constructor(host, hooks) {
    this.host = host;
    this.hooks = hooks;
    this.roots = [];
    this.selected = null;
    this.filter = '';
  }

  async load() {
    clear(this.host);
    this.roots = await this.children(-1, null);
    this.host.append(...this.roots.map((n) => n.li));
  }

  // The nodes below item id: its child items, then its attributes.
  async children(id, parent) {
    const [found, items, attributes, itemProps, , params, attrProps] = await getItem(id);
    if (!found) return [];
    const propsRows = rows(itemProps);
    const paramRows = rows(params);
    const attrPropRows = rows(attrProps);
    const nodes = rows(items).map((row) => this.node('item', row, parent, {
      properties: byOwner(propsRows, 'ItemID', row.ID),
    }));
    for (const row of rows(attributes)) {
      nodes.push(this.node('attribute', row, parent, {
        parameters: byOwner(paramRows, 'ItemAttributeID', row.ID),
        properties: byOwner(attrPropRows, 'AttributeID', row.ID),
      }));
    }
    return nodes;
  }

  node(kind, row, parent, extra) {
    const node =
        {kind, id: row.ID, row, parent, ...extra, loaded: false, expanded: false, children: []};
    node.names = parent ? [...parent.names, row.Name] : [row.Name];
    node.path = node.names.join(' / ');
    const label = el('span', {class: 'name', textContent: row.Name, title: row.Description || ''});
    const line = el('div', {class: `row ${kind}`, onclick: () => this.select(node)});
    if (kind === 'item') {
      node.twisty = el('button', {
        class: 'twisty',
        type: 'button',
        textContent: '▸',
        'aria-label': `Open ${row.Name}`,
        onclick: (event) => {
          event.stopPropagation();
          this.toggle(node);
        },
      });
      line.append(node.twisty);
    } else {
      line.append(el('span', {class: 'twisty'}));
    }
    line.append(this.hooks.icon(row.IconID), label);
    if (kind === 'attribute' && row.DataFormatID === kFormatTimeSeries) {
      node.check = el('input', {
        type: 'checkbox',
        title: 'Show in the trend',
        'aria-label': `Trend ${row.Name}`,
        onclick: (event) => event.stopPropagation(),
        onchange: () => this.hooks.trend(node, node.check.checked),
      });
      line.append(node.check);
    }
    node.line = line;
    node.ul = el('ul', {role: 'group', hidden: true});
    node.li = el('li', {role: 'treeitem'}, line, node.ul);
    node.li.dataset.kind = kind;
    node.li.dataset.id = String(row.ID);
    return node;
  }

  async toggle(node) {
    if (node.loading) return;  // a second click while the level loads
    if (!node.loaded) {
      node.twisty.textContent = '…';
      node.loading = true;
      try {
        node.children = await this.children(node.id, node);
        node.loaded = true;
        node.ul.append(...node.children.map((n) => n.li));
      } catch (error) {
        node.twisty.textContent = '▸';
        this.hooks.error(error);
        return;
      } finally {
        node.loading = false;
      }
    }
    node.expanded = !node.expanded;
    node.twisty.textContent = node.expanded ? '▾' : '▸';
    node.li.setAttribute('aria-expanded', String(node.expanded));
    this.applyFilter();
  }

  select(node) {
    if (this.selected) this.selected.line.classList.remove('selected');
    this.selected = node;
    node.line.classList.add('selected');
    this.hooks.select(node);
  }

  // Shows the loaded nodes whose name holds the text (any letter case),
  // with the items above them; an empty text shows the tree as opened.
  setFilter(text) {
    this.filter = text.trim().toLowerCase();
    this.applyFilter();
  }

  applyFilter() {
    const visit = (node) => {
      const own = !this.filter || node.row.Name.toLowerCase().includes(this.filter);
      let below = false;
      for (const child of node.children) below = visit(child) || below;
      node.li.hidden = !(own || below);
      node.ul.hidden = this.filter ? !below : !node.expanded;
      return own || below;
    };
    this.roots.forEach(visit);
  }
}
