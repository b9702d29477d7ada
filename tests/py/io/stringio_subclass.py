# Python subclasses of StringIO and BytesIO: the stream methods, print(file=)
# and iteration work on the native stream inside the instance.
import io


class Log(io.StringIO):
    def line(self, text):
        self.write(text + "\n")
        return self


log = Log("start\n")
log.seek(0, 2)
log.line("one").line("two")
print("three", file=log)
print(type(log).__name__, repr(log.getvalue()))
log.seek(0)
print(log.readline(), end="")
print(list(log))
with Log() as inner:
    inner.write("x")
    print(inner.getvalue(), isinstance(inner, io.StringIO))


class Buf(io.BytesIO):
    def __init__(self, data):
        super().__init__(data * 2)


b = Buf(b"ab")
print(b.read(3), b.tell(), b.getvalue())
b.close()
try:
    b.read()
except ValueError:
    print("closed")
