#!/usr/bin/env python3
"""Builds both presets and runs every test program, counting test cases.

Usage: tools/run_tests.py [--preset NAME ...] [--filter GTEST_FILTER] [--no-stress]
Each unit-test program (build/<preset>/unit_*) runs with its results written
as XML; then the programs of the first preset run again with a collection
before every allocation (TAMARLIN_GC_STRESS=1). The language suite
(tests/py, see tools/run_pytests.py) runs on each preset, under GC stress
on the first, and under out-of-memory injection on each preset. The firmware-rules check
(tools/check_firmware.py over the tree) counts as one case, and its
self-test (tools/check_firmware_test.py) adds its own. The counts of all
runs are added up. The last line is "N passed, M failed".
"""
import argparse
import glob
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(preset):
    bdir = os.path.join(ROOT, 'build', preset)
    if not os.path.exists(os.path.join(bdir, 'build.ninja')):
        subprocess.run(['cmake', '--preset', preset], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    r = subprocess.run(['cmake', '--build', bdir], cwd=ROOT)
    return bdir if r.returncode == 0 else None


def run_unit(prog, preset, gfilter, extra_env=None):
    name = os.path.basename(prog)
    xml_path = prog + '.results.xml'
    if os.path.exists(xml_path):
        os.remove(xml_path)
    cmd = [prog, '--gtest_output=xml:' + xml_path, '--gtest_brief=1']
    if gfilter:
        cmd.append('--gtest_filter=' + gfilter)
    env = dict(os.environ)
    # Unit programs free what they make, so a leak report is a fault (most
    # often a C++ object left alive across a raise, which longjmps past its
    # destructor).
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=1')
    env.update(extra_env or {})
    r = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, errors='replace')
    passed = failed = 0
    failures = []
    if os.path.exists(xml_path):
        tree = ET.parse(xml_path)
        for case in tree.iter('testcase'):
            if case.get('result', 'completed') == 'suppressed' or case.get('status') == 'notrun':
                continue
            if case.find('failure') is not None:
                failed += 1
                failures.append('%s.%s' % (case.get('classname'), case.get('name')))
            else:
                passed += 1
    if r.returncode != 0 and failed == 0:
        # The program died or reported an error outside any test case.
        failed += 1
        failures.append('%s exited with status %d' % (name, r.returncode))
    status = 'ok' if r.returncode == 0 else 'FAILED'
    print('[%s] %-16s %4d passed, %d failed  %s' % (preset, name, passed, failed, status))
    if r.returncode != 0:
        print(r.stdout[-6000:])
        for f in failures:
            print('    failed: ' + f)
    return passed, failed


def run_system_test(script, tamarlin, preset):
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    try:
        r = subprocess.run([sys.executable, script, tamarlin], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors='replace', timeout=600)
        output, code = r.stdout, r.returncode
    except subprocess.TimeoutExpired as e:
        output, code = (e.stdout or ''), 'timeout'
    passed = failed = 0
    lines = output.strip().splitlines()
    last = lines[-1].split() if lines else []
    if len(last) == 4 and last[1] == 'passed,' and last[3] == 'failed':
        passed, failed = int(last[0]), int(last[2])
    if code != 0 and failed == 0:
        failed = 1
    name = os.path.basename(script)[:-3]
    print('[%s] %-16s %4d passed, %d failed  %s' % (preset, name, passed, failed, 'ok' if code == 0 else 'FAILED'))
    if code != 0:
        print(output[-6000:])
    return passed, failed


def run_ctest_extras(bdir, preset):
    r = subprocess.run(['ctest', '--test-dir', bdir, '-E', '^unit_', '--output-on-failure'],
                       cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors='replace')
    passed = failed = 0
    for line in r.stdout.splitlines():
        if ' Passed ' in line and 'Test #' in line:
            passed += 1
        elif 'Test #' in line and ('***' in line or 'Failed' in line):
            failed += 1
    if r.returncode != 0 and failed == 0:
        failed = 1
    print('[%s] %-16s %4d passed, %d failed  %s' % (preset, 'ctest (other)', passed, failed,
                                                 'ok' if r.returncode == 0 else 'FAILED'))
    if r.returncode != 0:
        print(r.stdout[-6000:])
    return passed, failed


def run_firmware_rules():
    """The firmware-rules check over the tree (one case) and its self-test."""
    r = subprocess.run([sys.executable, os.path.join(ROOT, 'tools', 'check_firmware.py')], cwd=ROOT,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors='replace')
    passed, failed = (1, 0) if r.returncode == 0 else (0, 1)
    summary = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ''
    print('[tree] %-16s %4d passed, %d failed  %s  (%s)' % ('firmware rules', passed, failed,
                                                        'ok' if failed == 0 else 'FAILED', summary))
    if failed:
        print(r.stdout[-6000:])

    import unittest
    sys.path.insert(0, os.path.join(ROOT, 'tools'))
    import check_firmware_test
    suite = unittest.defaultTestLoader.loadTestsFromModule(check_firmware_test)
    result = unittest.TestResult()
    suite.run(result)
    bad = {}
    for test, trace in result.failures + result.errors:
        case = getattr(test, 'test_case', test)  # a failing subtest counts against its test
        bad.setdefault(case.id(), []).append(trace)
    t_failed = len(bad)
    t_passed = result.testsRun - t_failed
    print('[tree] %-16s %4d passed, %d failed  %s' % ('rules self-test', t_passed, t_failed,
                                                   'ok' if t_failed == 0 else 'FAILED'))
    for name, traces in bad.items():
        print('    failed: ' + name)
        for trace in traces:
            print(trace[-3000:])
    return passed + t_passed, failed + t_failed


def unit_programs(bdir):
    return [p for p in sorted(glob.glob(os.path.join(bdir, 'unit_*')))
            if not p.endswith('.xml') and os.access(p, os.X_OK)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--preset', action='append')
    ap.add_argument('--filter')
    ap.add_argument('--no-stress', action='store_true', help='skip the GC-stress pass')
    args = ap.parse_args()
    presets = args.preset or ['sim', 'sim-debug']
    total_passed, total_failed = run_firmware_rules()
    built = []
    for preset in presets:
        bdir = build(preset)
        if bdir is None:
            print('[%s] build failed' % preset)
            total_failed += 1
            continue
        built.append((preset, bdir))
    runs = [(preset, bdir, preset, None) for preset, bdir in built]
    if built and not args.no_stress:
        preset, bdir = built[0]
        runs.append((preset, bdir, preset + '+gc-stress', {'TAMARLIN_GC_STRESS': '1'}))
    for preset, bdir, label, extra_env in runs:
        for prog in unit_programs(bdir):
            p, f = run_unit(prog, label, args.filter, extra_env)
            total_passed += p
            total_failed += f
    # The language suite under tamarlin run: on each preset, and again with a
    # collection before every allocation on the first.
    sys.path.insert(0, os.path.join(ROOT, 'tools'))
    import run_pytests
    for preset, bdir in built:
        p, f = run_pytests.run_suite(os.path.join(bdir, 'tamarlin'), preset, {})
        total_passed += p
        total_failed += f
    if built and not args.no_stress:
        preset, bdir = built[0]
        p, f = run_pytests.run_suite(os.path.join(bdir, 'tamarlin'), preset + '+gc-stress',
                                     {'TAMARLIN_GC_STRESS': '1'})
        total_passed += p
        total_failed += f
    # And under out-of-memory injection on every preset (the sanitizer build
    # sees any damage a failed allocation leaves behind).
    for preset, bdir in built:
        p, f = run_pytests.run_suite(os.path.join(bdir, 'tamarlin'), preset + '+oom', {}, oom=True)
        total_passed += p
        total_failed += f

    # System tests: the whole tamarlin program driven from outside.
    for preset, bdir in built:
        for script in sorted(glob.glob(os.path.join(ROOT, 'tests', 'system', '*_test.py'))):
            p, f = run_system_test(script, os.path.join(bdir, 'tamarlin'), preset)
            total_passed += p
            total_failed += f

    # Tests registered with CTest other than the unit programs (generator
    # self-tests, compile checks), once, in the first preset.
    if built:
        p, f = run_ctest_extras(built[0][1], built[0][0])
        total_passed += p
        total_failed += f
    print('%d passed, %d failed' % (total_passed, total_failed))
    return 0 if total_failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
