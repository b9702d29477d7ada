# Object and tuple allocation: binary trees of 2-tuples built and walked
# (one long-lived tree, many short-lived ones), tuples returned from calls
# and unpacked, short lists and small dicts made and dropped at once. Sizes
# keep the live data within the board's RAM; the collector does the rest.
# Checksum: node counts and sums, masked to 30 bits.


def make_tree(depth):
    if depth == 0:
        return (None, None)
    depth -= 1
    return (make_tree(depth), make_tree(depth))


def check_tree(node):
    left, right = node
    if left is None:
        return 1
    return 1 + check_tree(left) + check_tree(right)


def trees(max_depth):
    long_lived = make_tree(max_depth)
    total = 0
    for depth in range(4, max_depth + 1, 2):
        iterations = 1 << (max_depth - depth + 6)
        for _ in range(iterations):
            total += check_tree(make_tree(depth))
    return (total + check_tree(long_lived)) & 0x3fffffff


def divmod_pair(a, b):
    return a // b, a % b


def small_objects(n):
    h = 0
    for i in range(n):
        q, r = divmod_pair(i * 7 + 3, 13)
        point = (q, r, i & 255)
        row = [point[0], point[1], point[2], q + r]
        rec = {"q": q, "r": r}
        h = (h * 3 + row[3] + rec["r"] + len(row)) & 0x3fffffff
    return h


print(trees(12))
print(small_objects(200000))
