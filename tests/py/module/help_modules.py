# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          collections       io                sys
# expect: array             errno             math              traceback
# expect: builtins          gc                struct            zevra
# expect: Plus any modules on the filesystem
