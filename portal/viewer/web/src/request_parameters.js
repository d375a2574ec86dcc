// The request parameters the portal reads, as the library describes them
// (src/wire/request_parameters.hpp; a test holds this copy to it).

export const kStartDateTime = 'STARTDATETIME';
export const kEndDateTime = 'ENDDATETIME';
export const kInterval = 'INTERVAL';
export const kAggregate = 'AGGREGATE';
export const kMaxRows = 'MAXROWS';

// Name and the portal's name of its type.
export const kRequestParameters = [
  ['STARTDATETIME', 'DateTime'],
  ['ENDDATETIME', 'DateTime'],
  ['INTERVAL', 'Long'],
  ['AGGREGATE', 'String'],
  ['MAXROWS', 'Long'],
];

// AGGREGATE's values; AVG is the default.
export const kAggregates = ['AVG', 'MIN', 'MAX', 'SUM', 'COUNT', 'FIRST', 'LAST'];

// How STARTDATETIME and ENDDATETIME travel: a UTC date and time.
export const kUtcTextForm = 'yyyy-mm-dd hh:mm:ss';
