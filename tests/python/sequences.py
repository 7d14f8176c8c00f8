"""User-defined sequences given as allowlist values, shared by the boundary and
memory tests: a plain one, one whose iteration raises, and one whose iteration
changes the allowlist being converted."""

import collections.abc


class Subtypes(collections.abc.Sequence):
    """A user-defined sequence of subtype names."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Exploding(collections.abc.Sequence):
    """A sequence whose iteration raises a new exc_type(*args) each time, so
    that no exception object (and its growing traceback) outlives a call."""

    def __init__(self, exc_type, *args):
        self.exc_type = exc_type
        self.args = args

    def __len__(self):
        raise RuntimeError("len is not consulted for the outcome")

    def __getitem__(self, i):
        raise self.exc_type(*self.args)


def mutating_allowlist():
    """An allowlist whose one value adds a key to it while it is iterated."""
    allowlist = {}

    class Mutating(collections.abc.Sequence):
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i == 0:
                allowlist[f"late{len(allowlist)}"] = []
                return "png"
            raise IndexError

    allowlist["image"] = Mutating()
    return allowlist
