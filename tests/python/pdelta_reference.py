"""A planar frame to P-delta, apart from the engine: each member's elastic
stiffness and its consistent geometric stiffness across it at the axial
force the state gives it, N = EA·elongation/L, solved by Newton with the
residual's exact derivative (dense, in plain python: a few dozen DOFs)."""

import math


def _solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        m[k], m[p] = m[p], m[k]
        for i in range(k + 1, n):
            f = m[i][k] / m[k][k]
            if f:
                for j in range(k, n + 1):
                    m[i][j] -= f * m[k][j]
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (m[i][n] - sum(m[i][j] * x[j] for j in range(i + 1, n))) / m[i][i]
    return x


def _element(xa, ya, xb, yb, e, area, inertia):
    length = math.hypot(xb - xa, yb - ya)
    c, s = (xb - xa) / length, (yb - ya) / length
    t = [[c, s, 0, 0, 0, 0], [-s, c, 0, 0, 0, 0], [0, 0, 1, 0, 0, 0],
         [0, 0, 0, c, s, 0], [0, 0, 0, -s, c, 0], [0, 0, 0, 0, 0, 1]]
    L, ea, ei = length, e * area / length, e * inertia
    ke = [[0.0] * 6 for _ in range(6)]
    kg = [[0.0] * 6 for _ in range(6)]  # per unit axial force (tension +)
    terms = (
        (ke, {(0, 0): ea, (3, 3): ea, (0, 3): -ea,
              (1, 1): 12 * ei / L**3, (1, 2): 6 * ei / L**2, (1, 4): -12 * ei / L**3, (1, 5): 6 * ei / L**2,
              (2, 2): 4 * ei / L, (2, 4): -6 * ei / L**2, (2, 5): 2 * ei / L, (4, 4): 12 * ei / L**3,
              (4, 5): -6 * ei / L**2, (5, 5): 4 * ei / L}),
        (kg, {(1, 1): 1.2 / L, (1, 2): 0.1, (1, 4): -1.2 / L, (1, 5): 0.1, (2, 2): 2 * L / 15, (2, 4): -0.1,
              (2, 5): -L / 30, (4, 4): 1.2 / L, (4, 5): -0.1, (5, 5): 2 * L / 15}))
    for matrix, entries in terms:
        for (i, j), v in entries.items():
            matrix[i][j] = matrix[j][i] = v
    return t, ke, kg, ea


def frame_pdelta(nodes, members, held, loads, iterations=50):
    """nodes {id: (x, y)}; members [(start, end, E, A, I)]; held {(id, k)};
    loads {(id, k): value}, k 0 = x, 1 = y, 2 = rotation. The displacements
    {(id, k): value} of the free DOFs."""
    index = {}
    for nid in nodes:
        for k in range(3):
            if (nid, k) not in held:
                index[(nid, k)] = len(index)
    n = len(index)
    elements = []
    for a, b, e, area, inertia in members:
        dofs = [index.get((a, k)) for k in range(3)] + [index.get((b, k)) for k in range(3)]
        elements.append((_element(*nodes[a], *nodes[b], e, area, inertia), dofs))
    u = [0.0] * n
    for _ in range(iterations):
        r = [0.0] * n
        for key, v in loads.items():
            r[index[key]] -= v
        jac = [[0.0] * n for _ in range(n)]
        for (t, ke, kg, ea), dofs in elements:
            ug = [u[d] if d is not None else 0.0 for d in dofs]
            ul = [sum(t[i][j] * ug[j] for j in range(6)) for i in range(6)]
            axial = ea * (ul[3] - ul[0])
            kgu = [sum(kg[i][j] * ul[j] for j in range(6)) for i in range(6)]
            fl = [sum(ke[i][j] * ul[j] for j in range(6)) + axial * kgu[i] for i in range(6)]
            dn = [-ea, 0, 0, ea, 0, 0]
            kl = [[ke[i][j] + axial * kg[i][j] + kgu[i] * dn[j] for j in range(6)] for i in range(6)]
            for i in range(6):
                if dofs[i] is None:
                    continue
                r[dofs[i]] += sum(t[p][i] * fl[p] for p in range(6))
                for j in range(6):
                    if dofs[j] is not None:
                        jac[dofs[i]][dofs[j]] += sum(
                            t[p][i] * sum(kl[p][q] * t[q][j] for q in range(6)) for p in range(6))
        du = _solve(jac, [-x for x in r])
        u = [a + b for a, b in zip(u, du)]
        if max(abs(x) for x in du) <= 1e-13 * max(abs(x) for x in u):
            break
    return {key: u[i] for key, i in index.items()}
