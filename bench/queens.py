# List work in a backtracking search: N-queens solutions counted with
# lists of flags for columns and diagonals (indexing and stores), the
# placements kept on a list used as a stack (append and pop), and list
# comprehensions and slices over each solution found.
# Checksum: solution counts and a 30-bit hash of the solutions.


def solve(n):
    cols = [False] * n
    diag1 = [False] * (2 * n)
    diag2 = [False] * (2 * n)
    placed = []
    found = [0, 0]

    def place(row):
        if row == n:
            found[0] += 1
            mirrored = [n - 1 - c for c in placed]
            key = 0
            for c in placed[: n // 2]:
                key = key * n + c
            found[1] = (found[1] * 7 + key + mirrored[0]) & 0x3fffffff
            return
        for c in range(n):
            if not cols[c] and not diag1[row + c] and not diag2[row - c + n]:
                cols[c] = diag1[row + c] = diag2[row - c + n] = True
                placed.append(c)
                place(row + 1)
                placed.pop()
                cols[c] = diag1[row + c] = diag2[row - c + n] = False

    place(0)
    return found[0], found[1]


for n in (10, 11, 12):
    print(n, *solve(n))
