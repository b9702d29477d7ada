# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          builtins          gc                struct
# expect: aesio             collections       hashlib           sys
# expect: array             errno             io                zevra
# expect: Plus any modules on the filesystem
