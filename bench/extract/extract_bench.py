#!/usr/bin/env python3
"""Times the updater's extraction against unzip, bsdtar and 7zz on the same archive, in the same run.

Run by hand after a build:  python3 bench/extract/extract_bench.py [--bench build/bench/extract/extract_bench]

It makes a realistic application archive in a temporary folder (about 2,000 files in nested folders,
about 300 MB unpacked, half compressible text and half incompressible binary), packs it once with
Deflate and once with Deflate64 (7zz), then extracts each archive with every tool into a fresh folder
and over an existing copy, best of --runs, and prints each time and our time divided by each peer's
(a ratio at or below 1.0 means at least as fast). Everything runs from the page cache; the archives
and targets live in the same temporary folder, which is removed at the end.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

WORDS = ('update install folder archive entry window process module version resource string value '
         'buffer stream config service thread handle result manager client server request response '
         'error warning info debug trace system library plugin').split()


def sizes(count, total, low, high, rng):
    """count sizes spread log-uniformly between low and high, scaled to add up to about total."""
    raw = [low * (high / low) ** rng.random() for _ in range(count)]
    scale = total / sum(raw)
    return [max(1, int(s * scale)) for s in raw]


def text_of(size, rng, corpus):
    start = rng.randrange(len(corpus) - size) if len(corpus) > size else 0
    chunk = corpus[start:start + size]
    return chunk if len(chunk) == size else (corpus * (size // len(corpus) + 1))[:size]


def make_tree(root, files, megabytes, seed):
    rng = random.Random(seed)
    lines = []
    for i in range(60000):
        words = ' '.join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        lines.append(f'{i:06d} {words} = {rng.randint(0, 1 << 20)};\n')
    corpus = ''.join(lines).encode()
    folders = ['']
    for i in range(120):
        parent = rng.choice(folders)
        if parent.count('/') < 4:
            folders.append(f'{parent}dir{i:03d}/')
    half = megabytes * 1024 * 1024 // 2
    text_sizes = sizes(files // 2, half, 512, 2 << 20, rng)
    binary_sizes = sizes(files - files // 2, half, 512, 12 << 20, rng)
    for n, size in enumerate(text_sizes):
        path = os.path.join(root, rng.choice(folders), f'text{n:04d}.txt')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(text_of(size, rng, corpus))
    for n, size in enumerate(binary_sizes):
        path = os.path.join(root, rng.choice(folders), f'module{n:04d}.dll')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(rng.randbytes(size))


def pack(tree, archive, method):
    # Wildcards rather than '.': files only, no folder entries (each would be reported as a line).
    subprocess.run(['7zz', 'a', '-tzip', f'-mm={method}', '-mx=5', archive, '-r', '*.txt', '*.dll'], cwd=tree,
                   check=True, stdout=subprocess.DEVNULL)


def timed(command, target, fresh):
    if fresh and os.path.exists(target):
        shutil.rmtree(target)
    os.makedirs(target, exist_ok=True)
    subprocess.run(['sync'])
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0 or result.stdout.strip():
        print(f'  {os.path.basename(command[0])} failed ({result.returncode}): {(result.stdout + result.stderr)[:300]!r}')
        return None
    return elapsed


def best_of(runs, command, target, fresh):
    best = None
    for _ in range(runs):
        elapsed = timed(command, target, fresh)
        if elapsed is None:  # a tool that cannot read the archive fails every time
            return None
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--bench', default=os.path.join(ROOT, 'build', 'bench', 'extract', 'extract_bench'))
    parser.add_argument('--files', type=int, default=2000)
    parser.add_argument('--megabytes', type=int, default=300)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--work', help='folder for the archives and targets, kept for the next run (default: a new '
                                       'temporary one, removed at the end)')
    args = parser.parse_args()
    for tool in ('unzip', 'bsdtar', '7zz'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is missing: run scripts/setup')

    work = args.work or tempfile.mkdtemp(prefix='tavro-extract-bench-')
    try:
        archives = {'Deflate': os.path.join(work, 'app-deflate.zip'), 'Deflate64': os.path.join(work, 'app-deflate64.zip')}
        if not all(os.path.exists(a) for a in archives.values()):  # a --work folder keeps them for the next run
            tree = os.path.join(work, 'tree')
            print(f'making {args.files} files, {args.megabytes} MB, in {tree}', flush=True)
            make_tree(tree, args.files, args.megabytes, seed=2024)
            for method, archive in archives.items():
                pack(tree, archive, method)
            shutil.rmtree(tree)
        for method, archive in archives.items():
            print(f'{method}: {os.path.getsize(archive) / 1e6:.0f} MB archive', flush=True)

        for method, archive in archives.items():
            target = os.path.join(work, 'target')
            tools = {
                'ours': lambda: [args.bench, archive, target],
                'unzip': lambda: ['unzip', '-o', '-q', archive, '-d', target],
                'bsdtar': lambda: ['bsdtar', '-xf', archive, '-C', target],
                '7zz': lambda: ['7zz', 'x', '-y', '-bd', '-bso0', '-bsp0', f'-o{target}', archive],
            }
            print(f'\n{method} archive, best of {args.runs} (seconds):')
            print(f'{"":8}{"fresh":>9}{"over":>9}')
            best = {}
            for name, command in tools.items():
                fresh = best_of(args.runs, command(), target, True)
                over = best_of(args.runs, command(), target, False) if fresh is not None else None
                if fresh is None or over is None:
                    print(f'{name:8}{"n/a":>9}{"n/a":>9}', flush=True)
                    continue
                best[name] = (fresh, over)
                print(f'{name:8}{fresh:9.3f}{over:9.3f}', flush=True)
            if 'ours' not in best:
                continue
            print('ours / peer (<= 1.0: at least as fast):')
            for name, (fresh, over) in best.items():
                if name != 'ours':
                    print(f'  {name:8} fresh {best["ours"][0] / fresh:5.2f}   over {best["ours"][1] / over:5.2f}')
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
