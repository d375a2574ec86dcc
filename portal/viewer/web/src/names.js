// Names of the portal's codes, for the details panel.

export const kFormatTimeSeries = 4;

export const formatNames = {
  0: 'unknown',
  1: 'single value',
  2: 'multi value',
  3: 'table',
  4: 'time series',
  5: 'alarms',
  6: 'report',
  7: 'web address',
};

export const typeNames = {
  0: 'unknown',
  1: 'Long',
  2: 'Integer',
  3: 'Byte',
  4: 'Boolean',
  5: 'Object',
  6: 'Double',
  7: 'Single',
  8: 'String',
  9: 'Currency',
  10: 'Date',
  11: 'Time',
  12: 'Variant',
  13: 'DateTime',
  14: 'Duration',
};

export const itemTypeNames = {
  1: 'read-only group',
  32: 'item',
  64: 'group'
};

const kAccess = [[1, 'view'], [2, 'read data'], [4, 'write data'], [8, 'modify'], [16, 'admin']];

export function accessText(flags) {
  const names = kAccess.filter(([bit]) => flags & bit).map(([, name]) => name);
  return names.length ? names.join(', ') : 'none';
}
