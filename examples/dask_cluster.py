"""Sanitize a collection that outgrows one machine on a Dask cluster.

Each task reads, filters and writes one file on the worker that runs it, so
documents never travel through the client or the scheduler; source and
destination must be storage every worker can reach (a shared file system
here; the same shape works with an object store's client).

    python examples/dask_cluster.py SCHEDULER_ADDRESS SOURCE DEST
    python examples/dask_cluster.py local SOURCE DEST    # a local test cluster
"""

import sys
from pathlib import Path

from dask.distributed import Client, LocalCluster

import batch_processes
from batch_processes import filter_file


def filter_collection(client, source_root, dest_root, keep_data_url_mime_types=None):
    """Filter every *.svg below source_root to the same relative path below
    dest_root on the client's cluster. Returns {source path: reason} for the
    documents refused."""
    # Workers import the per-file step from this module; ship it to them.
    client.upload_file(batch_processes.__file__)
    source_root, dest_root = Path(source_root), Path(dest_root)
    sources = sorted(str(path) for path in source_root.rglob("*.svg"))
    dests = [str(dest_root / Path(source).relative_to(source_root)) for source in sources]
    futures = client.map(filter_file, sources, dests, keep_data_url_mime_types=keep_data_url_mime_types,
                         pure=False)
    reasons = client.gather(futures)
    return {source: reason for source, reason in zip(sources, reasons) if reason is not None}


def main(argv=None):
    address, source, dest = (argv or sys.argv[1:])[:3]
    if address == "local":
        with LocalCluster(n_workers=2, threads_per_worker=1) as cluster, Client(cluster) as client:
            refused = filter_collection(client, source, dest)
    else:
        with Client(address) as client:
            refused = filter_collection(client, source, dest)
    for path, reason in sorted(refused.items()):
        print(f"{path}: {reason}", file=sys.stderr)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
