café = 1
λ = lambda: naïve
日本 = 変数 + _x1
__debug = __debug__x = True_ = Truex = true = NONE = iff = _if = nonlocals = 1
match = case = _ = type = 2
async_ = await_ = yield_ = 3
