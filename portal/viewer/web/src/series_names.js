// Short names of the series of a trend: the end of each path (a list of
// names from the top of the tree), at least its item and attribute, and
// longer only where another series' path ends the same way.
const endsWith = (names, end) => names.length >= end.length &&
    end.every((name, i) => names[names.length - end.length + i] === name);

export function shortNames(paths) {
  return paths.map((names, i) => {
    let take = Math.min(2, names.length);
    const clashes = (end) => paths.some((other, j) => j !== i && endsWith(other, end));
    while (take < names.length && clashes(names.slice(-take))) ++take;
    return names.slice(-take).join(' / ');
  });
}
