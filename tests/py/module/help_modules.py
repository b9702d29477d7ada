# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          errno             rainbowio         warnings
# expect: array             gc                random            zevra
# expect: builtins          getpass           struct            zlib
# expect: collections       io                sys
# expect: Plus any modules on the filesystem
