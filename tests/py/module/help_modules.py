# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          collections       io                sys
# expect: array             errno             json              zevra
# expect: builtins          gc                struct
# expect: Plus any modules on the filesystem
