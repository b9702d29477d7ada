// The scripted fake streams of the stream tests.
#include <algorithm>
#include <cstring>

#include "py/objdict.h"
#include "stream_support.h"

namespace {

FakeScript *script_of(zv_obj_t o) {
    return ZV_OBJ_TO_PTR<FakeStreamObj>(o)->script;
}

// Plays the front step of the script and records the size asked for, even when the call fails or
// finds no step. A step's data may take several calls: "hello" with chunk 2 comes back as "he",
// "ll", "o" when each call asks for 4 bytes.
zv_uint_t fake_read(zv_obj_t o, void *buf, zv_uint_t size, int *errcode) {
    FakeScript *s = script_of(o);
    s->read_sizes.push_back(size);
    if (s->reads.empty()) {
        return 0;
    }
    // A reference, because the erase below has to shorten the queued step itself.
    FakeStep &step = s->reads.front();
    if (step.err != 0) {
        *errcode = step.err;
        s->reads.pop_front();
        return ZV_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, step.data.size());
    // For reads a chunk of 0 means no limit per call; fake_write() takes the same value as
    // accepting nothing.
    if (step.chunk != 0) {
        n = std::min(n, step.chunk);
    }
    memcpy(buf, step.data.data(), n);
    step.data.erase(0, n);
    // A step with neither data nor error also leaves here, giving a single 0 in the middle of a
    // script, after which later steps still play.
    if (step.data.empty()) {
        s->reads.pop_front();
    }
    return n;
}

zv_uint_t fake_write(zv_obj_t o, const void *buf, zv_uint_t size, int *errcode) {
    FakeScript *s = script_of(o);
    s->write_sizes.push_back(size);
    size_t n = size;
    // Without a scripted step the whole buffer is accepted. A step serves one call, either failing
    // it or limiting it to chunk bytes.
    if (!s->writes.empty()) {
        // A copy, since pop_front() destroys the queued step before its fields are used.
        FakeStep step = s->writes.front();
        s->writes.pop_front();
        if (step.err != 0) {
            *errcode = step.err;
            return ZV_STREAM_ERROR;
        }
        n = std::min<size_t>(size, step.chunk);
    }
    s->written.append(static_cast<const char *>(buf), n);
    return n;
}

zv_uint_t fake_ioctl(zv_obj_t o, zv_uint_t request, uintptr_t arg, int *errcode) {
    FakeScript *s = script_of(o);
    s->requests.push_back(request);
    // This error is not used up: requests keep failing, though still recorded, until the test
    // clears it.
    if (s->ioctl_err != 0) {
        *errcode = s->ioctl_err;
        return ZV_STREAM_ERROR;
    }
    if (request == ZV_STREAM_SEEK) {
        zv_stream_seek_t *seek = reinterpret_cast<zv_stream_seek_t *>(arg);
        // The request is saved before its offset is overwritten with the scripted answer, so a
        // test can check both.
        s->last_seek = *seek;
        seek->offset = s->seek_result;
    }
    return 0;
}

const zv_stream_p_t rw_p = {.name = 0, .read = fake_read, .write = fake_write, .ioctl = fake_ioctl};
// A null entry is how a stream lacks a direction or control requests.
const zv_stream_p_t read_only_p = {.name = 0, .read = fake_read, .write = nullptr, .ioctl = nullptr};
const zv_stream_p_t write_only_p = {.name = 0, .read = nullptr, .write = fake_write, .ioctl = nullptr};
const zv_stream_p_t text_p = {
    .name = 0, .read = fake_read, .write = fake_write, .ioctl = fake_ioctl, .is_text = 1};
const zv_stream_p_t serial_p = {.name = 0,
                                .read = fake_read,
                                .write = fake_write,
                                .ioctl = fake_ioctl,
                                .is_text = 0,
                                .pyserial_readinto_compatibility = 1,
                                .pyserial_read_compatibility = 1,
                                .pyserial_dont_return_none_compatibility = 1};
// Some other family's protocol record: its name is not 0.
const zv_proto_base_t other_p = {ZV_QSTR_open};

const zv_rom_map_elem_t fake_locals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR_read), ZV_ROM_PTR(&zv_stream_read_obj)},
    {ZV_ROM_QSTR(ZV_QSTR_readline), ZV_ROM_PTR(&zv_stream_readline_obj)},
    {ZV_ROM_QSTR(ZV_QSTR_write), ZV_ROM_PTR(&zv_stream_write_obj)},
    {ZV_ROM_QSTR(ZV_QSTR_close), ZV_ROM_PTR(&zv_stream_close_obj)},
};
ZV_DEFINE_CONST_DICT(fake_locals_dict, fake_locals_table);

// Lends out the object's own memory without a copy and ignores flags, so a request for write
// access succeeds as well.
zv_int_t fake_buffer(zv_obj_t o, zv_buffer_info_t *info, zv_uint_t flags) {
    FakeBufferObj *b = ZV_OBJ_TO_PTR<FakeBufferObj>(o);
    info->buf = b->data;
    info->len = b->len;
    info->typecode = 'B';
    return 0;
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(fake_type_buffer, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, buffer, fake_buffer);
ZV_DEFINE_CONST_OBJ_TYPE(fake_type_rw, ZV_QSTR_object, ZV_TYPE_FLAG_ITER_STREAM, protocol, &rw_p, locals_dict,
                         &fake_locals_dict);
ZV_DEFINE_CONST_OBJ_TYPE(fake_type_read_only, ZV_QSTR_object, ZV_TYPE_FLAG_ITER_STREAM, protocol, &read_only_p,
                         locals_dict, &fake_locals_dict);
ZV_DEFINE_CONST_OBJ_TYPE(fake_type_write_only, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, protocol, &write_only_p,
                         locals_dict, &fake_locals_dict);
// This type and the serial one have no locals_dict, so read, write and the others cannot be looked
// up on them as methods.
ZV_DEFINE_CONST_OBJ_TYPE(fake_type_text, ZV_QSTR_object, ZV_TYPE_FLAG_ITER_STREAM, protocol, &text_p);
ZV_DEFINE_CONST_OBJ_TYPE(fake_type_serial, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, protocol, &serial_p);
// The protocol slot is filled but holds no stream record, so testing the slot for null is not
// enough to tell a stream.
ZV_DEFINE_CONST_OBJ_TYPE(fake_type_other_protocol, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, protocol, &other_p);
