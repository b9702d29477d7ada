# help("modules") lists the built-in modules, sorted, in four columns
# filled top to bottom.
help('modules')
# expect: __main__          errno             math              sys
# expect: aesio             gc                msgpack           traceback
# expect: array             getpass           rainbowio         warnings
# expect: builtins          hashlib           random            zevra
# expect: collections       io                struct            zlib
# expect: Plus any modules on the filesystem
