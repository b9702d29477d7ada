#!/usr/bin/env python3
"""Builds both presets and runs every test program, counting test cases.

Usage: tools/run_tests.py [--preset NAME ...] [--filter GTEST_FILTER]
Each unit-test program (build/<preset>/unit_*) runs with its results written
as XML; the counts of all programs and presets are added up. The last line
is "N passed, M failed".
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


def run_unit(prog, preset, gfilter):
    name = os.path.basename(prog)
    xml_path = prog + '.results.xml'
    if os.path.exists(xml_path):
        os.remove(xml_path)
    cmd = [prog, '--gtest_output=xml:' + xml_path, '--gtest_brief=1']
    if gfilter:
        cmd.append('--gtest_filter=' + gfilter)
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--preset', action='append')
    ap.add_argument('--filter')
    args = ap.parse_args()
    presets = args.preset or ['sim', 'sim-debug']
    total_passed = total_failed = 0
    for preset in presets:
        bdir = build(preset)
        if bdir is None:
            print('[%s] build failed' % preset)
            total_failed += 1
            continue
        for prog in sorted(glob.glob(os.path.join(bdir, 'unit_*'))):
            if prog.endswith('.xml') or not os.access(prog, os.X_OK):
                continue
            p, f = run_unit(prog, preset, args.filter)
            total_passed += p
            total_failed += f
    print('%d passed, %d failed' % (total_passed, total_failed))
    return 0 if total_failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
