# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          gc                rainbowio         warnings
# expect: array             getpass           random            zevra
# expect: builtins          io                struct            zlib
# expect: collections       math              sys
# expect: errno             msgpack           traceback
# expect: Plus any modules on the filesystem
