# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          errno             msgpack           sys
# expect: array             gc                rainbowio         warnings
# expect: builtins          getpass           random            zevra
# expect: collections       io                struct            zlib
# expect: Plus any modules on the filesystem
