# Sorting: list.sort and sorted() on pseudo-random integers (plain, reversed,
# with a key function returning tuples), on strings and on tuples, and a
# hand-written quicksort and merge sort on Python lists. Every sort key is
# unique or ties only equal values, so the result is the same for a stable
# and an unstable sort.
# Checksum: sampled elements of each sorted list, masked to 30 bits.


def numbers(n, seed):
    out = []
    x = seed
    for _ in range(n):
        x = (x * 1021 + 24691) & 0xfffff
        out.append(x)
    return out


def sample(lst):
    h = len(lst)
    step = len(lst) // 50 + 1
    for i in range(0, len(lst), step):
        v = lst[i]
        if isinstance(v, tuple):
            v = v[0] * 7 + len(v[1])
        elif isinstance(v, str):
            v = len(v) * 131 + ord(v[0])
        h = (h * 31 + v) & 0x3fffffff
    return h


def quicksort(a, lo, hi):
    while lo < hi:
        pivot = a[(lo + hi) // 2]
        i = lo
        j = hi
        while i <= j:
            while a[i] < pivot:
                i += 1
            while a[j] > pivot:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        # Recurse into the smaller part, loop on the larger one.
        if j - lo < hi - i:
            quicksort(a, lo, j)
            lo = i
        else:
            quicksort(a, i, hi)
            hi = j


def merge_sort(a):
    if len(a) <= 1:
        return a
    mid = len(a) // 2
    left = merge_sort(a[:mid])
    right = merge_sort(a[mid:])
    out = []
    i = 0
    j = 0
    while i < len(left) and j < len(right):
        if left[i] <= right[j]:
            out.append(left[i])
            i += 1
        else:
            out.append(right[j])
            j += 1
    while i < len(left):
        out.append(left[i])
        i += 1
    while j < len(right):
        out.append(right[j])
        j += 1
    return out


def run(rounds, n):
    h = 0
    for r in range(rounds):
        a = numbers(n, r * 7 + 1)
        b = sorted(a)
        h = (h + sample(b)) & 0x3fffffff
        a.sort(reverse=True)
        h = (h + sample(a)) & 0x3fffffff
        c = sorted(a, key=lambda v: (v % 1000, v))
        h = (h + sample(c)) & 0x3fffffff
        words = [str(v) for v in a[:500]]
        words.sort()
        h = (h + sample(words)) & 0x3fffffff
        pairs = [(v % 97, str(v)) for v in a[:500]]
        pairs.sort()
        h = (h + sample(pairs)) & 0x3fffffff
        q = numbers(n, r * 11 + 3)
        quicksort(q, 0, len(q) - 1)
        h = (h + sample(q)) & 0x3fffffff
        m = merge_sort(numbers(n // 2, r * 13 + 5))
        h = (h + sample(m)) & 0x3fffffff
    return h


print(run(54, 2000))
