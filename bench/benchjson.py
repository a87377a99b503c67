"""Reading Google Benchmark JSON output files: the iteration entries (the
aggregates that --benchmark_repetitions adds are skipped), gathered by key,
and the medians of the repetitions."""
import json
import statistics


def iterations(path):
    """Every iteration entry of the output file, in order."""
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            yield b


def gather(path, key_of, *fields):
    """For each field, {key: [values]} over the entries that key_of gives a
    key (None skips an entry); a field an entry lacks is left out for it."""
    out = [{} for _ in fields]
    for b in iterations(path):
        key = key_of(b)
        if key is None:
            continue
        for d, field in zip(out, fields):
            if field in b:
                d.setdefault(key, []).append(b[field])
    return out


def medians(d):
    """{key: median of its values}."""
    return {k: statistics.median(v) for k, v in d.items()}


def sized_key(b):
    """("Name", size) of an entry named BM_Name/size/..., else None."""
    name, _, rest = b["name"].partition("/")
    size = rest.split("/")[0]
    if not name.startswith("BM_") or not size.isdigit():
        return None
    return name[3:], int(size)
