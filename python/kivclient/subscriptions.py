"""Live values: ``conn.subscribe([...])`` as an iterator of DataFrames, one per delivery, or
with a callback.

The portal sends every new sample or value written to the subscribed attributes; the library
collects them on a thread of its own, reconnects after a lost connection and resumes after the
last change received, so nothing is lost or delivered twice. Ctrl-C stops the subscription and
raises KeyboardInterrupt in the caller within a fraction of a second.
"""

from __future__ import annotations

import warnings as _warnings
from typing import Callable, Iterable, Optional, Union

from ._core import Error, KivAttribute, KivConnection, _create_subscription

_SLICE_MS = 200


class SubscriptionGap(UserWarning):
    """The portal could not deliver some changes (the table says which and why)."""


def _attribute_id(connection: KivConnection, attribute) -> int:
    if isinstance(attribute, KivAttribute):
        return attribute.ID
    if isinstance(attribute, str):
        from . import find

        found = find(connection, attribute)
        if not isinstance(found, KivAttribute):
            raise TypeError(f"{attribute!r} is an item, not an attribute")
        return found.ID
    if isinstance(attribute, int) and not isinstance(attribute, bool):
        return attribute
    raise TypeError(f"an attribute, its path or its ID, not {attribute!r}")


class Subscription:
    """Live values of attributes. Iterating gives one DataFrame per delivery (``to_pandas()`` of
    the delivery table: a ``DateTime`` index in the user's zone, columns ``AttributeID``,
    ``Daylight``, ``Value``, ``Sequence``); ``stop()`` or leaving a ``with`` block ends it."""

    def __init__(self, connection: KivConnection, ids: list, on_gap: Optional[Callable],
                 tz=None, sequence: float = 0):
        self._connection = connection
        self._subscription = _create_subscription(connection)
        self._subscription.Add(ids)
        self._subscription.Sequence = sequence
        self._on_gap = on_gap
        self._tz = tz
        self._subscription.Start()

    @property
    def sequence(self) -> float:
        """The portal's sequence of the last change received."""
        return self._subscription.Sequence

    @property
    def running(self) -> bool:
        return self._subscription.Running

    def add(self, attributes: Iterable) -> None:
        """Follows more attributes (objects, paths or IDs)."""
        self._subscription.Add([_attribute_id(self._connection, a) for a in attributes])

    def remove(self, attributes: Iterable) -> None:
        self._subscription.Remove([_attribute_id(self._connection, a) for a in attributes])

    def stop(self) -> None:
        self._subscription.Stop()

    def __enter__(self) -> "Subscription":
        return self

    def __exit__(self, *exc_info) -> None:
        self.stop()

    def __iter__(self) -> "Subscription":
        return self

    def __next__(self):
        try:
            while True:
                frame = self._take(_SLICE_MS)
                if frame is not None:
                    return frame
                if not self._subscription.Running:
                    raise StopIteration
        except KeyboardInterrupt:
            self.stop()
            raise

    def _take(self, timeout_ms: int):
        from . import _keep_instants

        kind, received, number, description, source = self._subscription._next(timeout_ms)
        if kind == "error":
            error = Error(description)
            error.Number, error.Source, error.Description = number, source, description
            raise error
        if received is None:
            return None
        _keep_instants([received])
        frame = received[0].to_pandas(tz=self._tz)
        if kind == "delivery":
            return frame
        if self._on_gap is not None:
            self._on_gap(frame)
        else:
            _warnings.warn(SubscriptionGap(f"the portal lost changes:\n{frame}"), stacklevel=3)
        return None


def subscribe(connection: KivConnection, attributes: Iterable[Union[KivAttribute, str, int]],
              callback: Optional[Callable] = None, on_gap: Optional[Callable] = None,
              tz=None, sequence: float = 0) -> Optional[Subscription]:
    """Follows the attributes (objects, paths or IDs). Without ``callback``: a Subscription to
    iterate, one DataFrame per delivery. With ``callback``: calls it with each delivery's
    DataFrame on the calling thread until the callback returns False, the subscription ends
    on an error (raised as kivclient.Error) or Ctrl-C (KeyboardInterrupt, after stopping).
    ``on_gap`` gets a DataFrame of the changes the portal could not deliver (by default a
    SubscriptionGap warning); ``tz`` as for to_pandas. ``sequence`` (a Subscription's
    ``sequence`` kept from earlier) resumes after that change instead of starting now."""
    ids = [_attribute_id(connection, a) for a in attributes]
    subscription = Subscription(connection, ids, on_gap, tz, sequence)
    if callback is None:
        return subscription
    with subscription:
        for frame in subscription:
            if callback(frame) is False:
                break
    return None
