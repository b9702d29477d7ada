# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          collections       io                zevra
# expect: array             errno             struct
# expect: builtins          gc                sys
# expect: Plus any modules on the filesystem
