"""The host's value forms as the command-line host prints them, for the
Python tests that compare other callers' values with its output. Written
apart from the command-line host on purpose: it is what they check."""
import datetime

TICKS_PER_SECOND = 10_000_000


def date_text(ticks):
    """A host date-time (100-ns intervals since 1601-01-01 UTC, the fraction
    of a second dropped) as "YYYY-MM-DD hh:mm:ss UTC"."""
    instant = datetime.datetime(1601, 1, 1) + datetime.timedelta(seconds=ticks // TICKS_PER_SECOND)
    return instant.strftime("%Y-%m-%d %H:%M:%S UTC")
