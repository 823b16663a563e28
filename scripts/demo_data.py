#!/usr/bin/env python3
"""Write a demo log directory for trying out the zephyrloom viewer.

    python3 scripts/demo_data.py --logdir DIR [--live-seconds N]

Three projects ("image-classifier", "language-model", "rl-agent") with completed, failed
and aborted runs, two continued runs whose configuration changed, metric names with "/",
tags and git information, start times spread over the last week. Values are seeded, so
every demo looks the same except for run ids and times.

With --live-seconds N (N > 0) one more run of "language-model" stays "running" and logs a
step every 0.5 s for N seconds, then completes.
"""

from __future__ import annotations

import argparse
import math
import random
import sys
import time
from datetime import datetime, timedelta
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

from zephyrloom import Run, now  # noqa: E402

BATCH = 500  # steps per transaction while back-filling history

HOST_A100 = {
    "hostname": "gpu-node-07",
    "os": "Linux-5.15.0-105-generic-x86_64-with-glibc2.35",
    "python_version": "3.11.7",
    "gpu_info": ["NVIDIA A100-SXM4-80GB"] * 4,
    "cpu_count": 64,
    "memory_gb": 503.72,
}
HOST_H100 = dict(HOST_A100, hostname="gpu-node-21", gpu_info=["NVIDIA H100 80GB HBM3"] * 8,
                 cpu_count=96, memory_gb=1007.5)
HOST_WORKSTATION = {
    "hostname": "ws-lab-3",
    "os": "Linux-6.1.0-18-amd64-x86_64-with-glibc2.36",
    "python_version": "3.11.2",
    "gpu_info": ["NVIDIA GeForce RTX 4090"],
    "cpu_count": 16,
    "memory_gb": 62.7,
}


def git_info(rng: random.Random, project: str, message: str, branch: str = "main",
             dirty: bool = False) -> dict:
    return {
        "commit": f"{rng.getrandbits(160):040x}",
        "branch": branch,
        "remote": f"git@git.example.com:ml-team/{project}.git",
        "dirty": dirty,
        "message": message,
    }


# -- curves -----------------------------------------------------------------------------

def lr_at(step: int, cfg: dict) -> float:
    """Linear warm-up, then cosine decay to zero at total_steps."""
    base, warm, total = cfg["lr"], cfg.get("warmup_steps", 0), cfg["total_steps"]
    if step < warm:
        return base * (step + 1) / warm
    progress = min(1.0, (step - warm) / max(1, total - warm))
    return base * 0.5 * (1.0 + math.cos(math.pi * progress))


def decay(step: int, start: float, end: float, tau: float) -> float:
    return end + (start - end) * math.exp(-step / tau)


def image_curve(step: int, cfg: dict, shape: dict, rng: random.Random) -> dict:
    tau, floor, top = shape["tau"], shape["floor"], shape["top"]
    loss = decay(step, 2.3, floor, tau)
    acc = 0.1 + (top - 0.1) * (1.0 - math.exp(-step / tau))
    out = {
        "train/loss": loss * (1.0 + 0.08 * rng.gauss(0, 1)),
        "train/acc": min(1.0, max(0.0, acc + 0.015 * rng.gauss(0, 1))),
        "lr": lr_at(step, cfg),
    }
    if step % 50 == 49:
        out["val/loss"] = loss * 1.12 + 0.03 * rng.gauss(0, 1)
        out["val/acc"] = min(1.0, max(0.0, acc - 0.03 + 0.008 * rng.gauss(0, 1)))
    return out


def lm_curve(step: int, cfg: dict, shape: dict, rng: random.Random) -> dict:
    loss = decay(step, 10.8, shape["floor"], shape["tau"])
    out = {
        "train/loss": loss + 0.06 * rng.gauss(0, 1),
        "lr": lr_at(step, cfg),
        "throughput/tokens_per_sec": shape["tps"] * (1.0 + 0.03 * rng.gauss(0, 1)),
    }
    if step % 100 == 99:
        val = loss + 0.08 + 0.02 * rng.gauss(0, 1)
        out["val/loss"] = val
        out["val/perplexity"] = math.exp(val)
    return out


def rl_curve(step: int, cfg: dict, shape: dict, rng: random.Random) -> dict:
    tau = shape["tau"]
    progress = 1.0 - math.exp(-step / tau)
    return {
        "episode/reward": shape["reward"] * progress + shape["noise"] * rng.gauss(0, 1),
        "episode/length": max(1.0, round(shape["length"] * progress + 20 * rng.gauss(0, 1))),
        "loss/policy": 0.05 * math.exp(-step / tau) * rng.gauss(0, 1),
        "loss/value": decay(step, 45.0, 1.5, tau) * (1.0 + 0.2 * rng.gauss(0, 1)),
        "entropy": decay(step, 1.38, 0.25, tau * 1.5) + 0.02 * rng.gauss(0, 1),
    }


CURVES = {"image-classifier": image_curve, "language-model": lm_curve, "rl-agent": rl_curve}


# -- runs -------------------------------------------------------------------------------

def image_config(model: str, **changes) -> dict:
    cfg = {
        "model": model, "dataset": "cifar100", "optimizer": "sgd", "lr": 0.1,
        "momentum": 0.9, "weight_decay": 5e-4, "batch_size": 128, "warmup_steps": 100,
        "total_steps": 3000, "augment": {"random_crop": True, "hflip": True, "mixup": 0.0},
    }
    cfg.update(changes)
    return cfg


def lm_config(**changes) -> dict:
    cfg = {
        "model": "gpt", "n_layer": 12, "n_head": 12, "d_model": 768, "seq_len": 1024,
        "dropout": 0.0, "optimizer": "adamw", "lr": 6e-4, "betas": [0.9, 0.95],
        "batch_size": 64, "warmup_steps": 200, "total_steps": 2500,
        "data": {"name": "web-text", "mix": {"web": 0.8, "code": 0.2}},
    }
    cfg.update(changes)
    return cfg


def rl_config(algo: str, env: str, **changes) -> dict:
    cfg = {"algo": algo, "env": env, "lr": 3e-4, "gamma": 0.99, "n_envs": 16,
           "total_steps": 2000, "seed": 7}
    cfg.update(changes)
    return cfg


# Each entry: one run. "steps" is where the run ends; "end" its final status, with
# "error" for failures; "sessions" continues the run (step at which it was resumed,
# new configuration, note, host); "nan_from" makes the loss diverge before a failure.
RUNS = [
    dict(project="image-classifier", name="resnet18-baseline", days_ago=6.5, sps=0.8,
         tags=["baseline", "resnet18"], config=image_config("resnet18", total_steps=2000),
         shape=dict(tau=400, floor=0.55, top=0.74), steps=2000, end="completed",
         host=HOST_WORKSTATION, commit="Add CIFAR-100 baseline"),
    dict(project="image-classifier", name="resnet50-cosine", days_ago=4.2, sps=1.1,
         tags=["resnet50", "cosine"], config=image_config("resnet50"),
         shape=dict(tau=550, floor=0.35, top=0.81), steps=3000, end="completed",
         host=HOST_A100, commit="Switch to cosine schedule"),
    dict(project="image-classifier", name="vit-small-warmup", days_ago=3.6, sps=1.4,
         tags=["vit", "experimental"],
         config=image_config("vit-s16", optimizer="adamw", lr=1e-3, batch_size=512,
                             warmup_steps=500),
         shape=dict(tau=700, floor=0.6, top=0.7), steps=1240, end="failed",
         error="RuntimeError: CUDA out of memory. Tried to allocate 2.00 GiB "
               "(GPU 0; 79.15 GiB total capacity; 76.02 GiB already allocated)",
         host=HOST_A100, commit="Try ViT with long warm-up", dirty=True),
    dict(project="image-classifier", name="resnet50-long", days_ago=3.0, sps=1.0,
         tags=["resnet50", "long", "continued"], config=image_config("resnet50"),
         shape=dict(tau=600, floor=0.3, top=0.83), steps=3000, first_end="aborted",
         end="completed", host=HOST_A100, commit="Long schedule for resnet50",
         sessions=[dict(at=1500, gap_hours=2.5, host=HOST_A100,
                        commit="Lower lr after preemption",
                        config=dict(lr=0.05, batch_size=256),
                        note="Node preempted at step 1500; resumed from checkpoint with "
                             "half the learning rate and a doubled batch size.")]),
    dict(project="language-model", name="gpt-small-124m", days_ago=5.0, sps=2.0,
         tags=["gpt", "124m", "baseline"], config=lm_config(),
         shape=dict(tau=500, floor=3.3, tps=182000), steps=2500, end="completed",
         host=HOST_H100, commit="Baseline 124M training script"),
    dict(project="language-model", name="gpt-small-dropout0.2", days_ago=2.1, sps=2.0,
         tags=["gpt", "124m", "ablation"], config=lm_config(dropout=0.2),
         shape=dict(tau=650, floor=3.45, tps=176000), steps=800, end="aborted",
         host=HOST_H100, commit="Dropout ablation", branch="ablation/dropout"),
    dict(project="language-model", name="gpt-medium-350m", days_ago=1.5, sps=3.2,
         tags=["gpt", "350m", "continued"],
         config=lm_config(n_layer=24, n_head=16, d_model=1024, lr=3e-4, total_steps=2600),
         shape=dict(tau=450, floor=2.95, tps=61000), steps=2600, first_end="completed",
         end="completed", host=HOST_A100, commit="350M config",
         sessions=[
             dict(at=1200, gap_hours=1.0, host=HOST_A100, commit="Add code-heavy data mix",
                  config=dict(data={"name": "web-text", "mix": {"web": 0.6, "code": 0.4}}),
                  note="Extended training with a more code-heavy data mix."),
             dict(at=2000, gap_hours=3.0, host=HOST_H100, commit="Longer context",
                  config=dict(seq_len=2048, batch_size=32),
                  note="Moved to the H100 node; doubled the context length."),
         ]),
    dict(project="rl-agent", name="ppo-cartpole", days_ago=3.5, sps=0.3,
         tags=["ppo", "classic-control"], config=rl_config("ppo", "CartPole-v1", total_steps=1500),
         shape=dict(tau=250, reward=500.0, noise=25.0, length=500), steps=1500,
         end="completed", host=HOST_WORKSTATION, commit="PPO baseline"),
    dict(project="rl-agent", name="dqn-breakout", days_ago=2.6, sps=0.6,
         tags=["dqn", "atari"], config=rl_config("dqn", "BreakoutNoFrameskip-v4", lr=1e-3),
         shape=dict(tau=600, reward=180.0, noise=12.0, length=2200), steps=900,
         end="failed", nan_from=890,
         error="ValueError: Q-values diverged: loss/value is nan at step 890",
         host=HOST_WORKSTATION, commit="Raise DQN learning rate", dirty=True),
    dict(project="rl-agent", name="sac-halfcheetah", days_ago=0.8, sps=0.5,
         tags=["sac", "mujoco"], config=rl_config("sac", "HalfCheetah-v4", n_envs=1),
         shape=dict(tau=700, reward=9000.0, noise=300.0, length=1000), steps=600,
         end="aborted", host=HOST_WORKSTATION, commit="SAC on HalfCheetah"),
]


def backfill(run: Run, plan: dict, cfg: dict, rng: random.Random, first: int, last: int,
             t0: float) -> tuple[float, int]:
    """Log steps first..last-1 with times from t0, BATCH steps per transaction."""
    curve, shape = CURVES[plan["project"]], plan["shape"]
    samples, batch, t = 0, [], t0
    for step in range(first, last):
        values = curve(step, cfg, shape, rng)
        if plan.get("nan_from") is not None and step >= plan["nan_from"]:
            values["loss/value"] = float("nan")
        t = t0 + (step - first) * plan["sps"]
        batch.append((step, values, t))
        if len(batch) == BATCH:
            samples += run.log_many(batch)
            batch = []
    if batch:
        samples += run.log_many(batch)
    return t + plan["sps"], samples


def write_run(logdir: Path, plan: dict, clock: datetime) -> tuple[Run, int]:
    rng = random.Random(f"{plan['project']}/{plan['name']}")
    cfg = plan["config"]
    sessions = plan.get("sessions", [])
    start = clock - timedelta(days=plan["days_ago"])
    run = Run(plan["project"], plan["name"], config=cfg, tags=plan["tags"], logdir=logdir,
              git_info=git_info(rng, plan["project"], plan["commit"],
                                plan.get("branch", "main"), plan.get("dirty", False)),
              system_info=plan["host"], started_at=start)
    bounds = [0] + [s["at"] for s in sessions] + [plan["steps"]]
    t = start.timestamp()
    total = 0
    for i, session in enumerate([None] + sessions):
        if session is not None:
            t += session["gap_hours"] * 3600
            cfg = dict(cfg, **session["config"])
            run = Run.resume(logdir, run.id, config=cfg, note=session["note"],
                             git_info=git_info(rng, plan["project"], session["commit"]),
                             system_info=session["host"],
                             started_at=datetime.fromtimestamp(t).astimezone())
        t, samples = backfill(run, plan, cfg, rng, bounds[i], bounds[i + 1], t)
        total += samples
        last = i == len(sessions)
        status = plan["end"] if last else plan.get("first_end", "completed")
        run.finish(status, plan.get("error") if last else None,
                   ended_at=datetime.fromtimestamp(t).astimezone())
    return run, total


def live_run(logdir: Path, seconds: float) -> tuple[Run, int]:
    """Keep one run "running", logging a step every 0.5 s for ``seconds``."""
    rng = random.Random("language-model/gpt-small-live")
    cfg = lm_config(total_steps=5000, warmup_steps=50)
    shape = dict(tau=800, floor=3.25, tps=180000)
    history, interval = 120, 0.5
    with Run("language-model", "gpt-small-live", config=cfg, tags=["gpt", "124m", "live"],
             logdir=logdir, git_info=git_info(rng, "language-model", "Live demo run"),
             system_info=HOST_H100,
             started_at=now() - timedelta(seconds=history * interval)) as run:
        # A short history first, so the charts are not empty when the viewer opens.
        t0 = time.time() - history * interval
        samples = run.log_many((s, lm_curve(s, cfg, shape, rng), t0 + s * interval)
                               for s in range(history))
        print(f"live: {run.project}/{run.name} ({run.id}) logging for {seconds:g} s ...",
              flush=True)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(interval)
            values = lm_curve(run.next_step, cfg, shape, rng)
            run.log_metrics(values)
            samples += len(values)
    return run, samples


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Write a demo zephyrloom log directory.")
    parser.add_argument("--logdir", required=True, type=Path, help="log directory to fill")
    parser.add_argument("--live-seconds", type=float, default=0.0,
                        help="keep one run logging for this many seconds (default 0: none)")
    args = parser.parse_args(argv)

    began = time.monotonic()
    clock = now()
    written = [write_run(args.logdir, plan, clock) for plan in RUNS]
    print(f"demo: wrote {len(written)} runs to {args.logdir} "
          f"in {time.monotonic() - began:.2f} s")
    for run, samples in written:
        print(f"  {run.project:<17} {run.name:<22} {run.status:<10} "
              f"{run.next_step:>5} steps {samples:>6} samples  {run.id}")
    if args.live_seconds > 0:
        run, samples = live_run(args.logdir, args.live_seconds)
        print(f"live: {run.project}/{run.name} {run.status} after {run.next_step} steps, "
              f"{samples} samples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
