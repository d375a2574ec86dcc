// The browser's language (navigator.language): the page writes dates, times
// and numbers its way.
export const language = () => globalThis.navigator?.language || undefined;

const cache = new Map();

// An Intl formatter (Intl.DateTimeFormat, Intl.NumberFormat) for the
// browser's language, made once per language and options; the engine's own
// language when the browser's is no valid tag.
export function formatter(Kind, options) {
  const key = `${language()}\n${Kind.name}\n${JSON.stringify(options)}`;
  let f = cache.get(key);
  if (!f) {
    try {
      f = new Kind(language(), options);
    } catch {
      f = new Kind(undefined, options);
    }
    cache.set(key, f);
  }
  return f;
}
